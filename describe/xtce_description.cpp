/*
 * Writes the XTCE SpaceSystem text by building strings. XtceDescription walks the channel table
 * once and fills three strings side by side: a parameter type per channel from ParameterType, a
 * parameter that refers to it as "<column>_type", and a container entry that places the field at
 * its bit offset. The strings are then joined in the fixed order types, parameters, container.
 * Each type holds the raw encoding and the calibration as a math operation calibrator in reverse
 * Polish order. When a limit model is given, each type also holds the alarms built by Alarms.
 */
#include "xtce_description.h"

#include "calibration_text.h"
#include "channel_names.h"
#include "channel_table.h"
#include "kiss.h"

namespace kw::describe {
namespace {

// Escapes the characters that would break element text or a double-quoted attribute; every
// attribute written here uses double quotes.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The calibration in reverse Polish notation, as XTCE's math operation
// calibrator takes it: the same steps in the same order as the decoder.
std::string MathCalibrator(const Calibration& calibration, const std::string& indent) {
  // ThisParameterOperand pushes the raw value, and each step then pushes its operand and applies
  // its operator to the top two values. Subtract 320 then multiply by 3.3 becomes: raw, 320, -,
  // 3.3, *.
  std::string out = indent + "<xtce:DefaultCalibrator>\n" + indent + "  <xtce:MathOperationCalibrator>\n";
  const std::string step = indent + "    ";
  out += step + "<xtce:ThisParameterOperand/>\n";
  if (calibration.Integer != IntegerStep::None) {
    out += step + "<xtce:ValueOperand>" + std::to_string(calibration.IntegerOperand) + "</xtce:ValueOperand>\n";
    // Only Subtract writes "-"; any other integer step that is not None writes "*".
    out += step + "<xtce:Operator>" + (calibration.Integer == IntegerStep::Subtract ? "-" : "*") + "</xtce:Operator>\n";
  }
  for (std::size_t i = 0; i < calibration.RealCount; ++i) {
    out += step + "<xtce:ValueOperand>" + RealLiteral(calibration.Real[i].Operand()) + "</xtce:ValueOperand>\n";
    out += step + "<xtce:Operator>" + std::string(OperatorText(calibration.Real[i].Op)) + "</xtce:Operator>\n";
  }
  return out + indent + "  </xtce:MathOperationCalibrator>\n" + indent + "</xtce:DefaultCalibrator>\n";
}

// A channel with neither kind of step gets an encoding without a calibrator, so its engineering
// value is the raw value.
bool IsCalibrated(const Calibration& calibration) {
  return calibration.Integer != IntegerStep::None || calibration.RealCount > 0;
}

std::string Range(const char* element, const std::optional<double>& low, const std::optional<double>& high,
                  const std::string& indent) {
  // With neither bound the range element is left out, so that level raises no alarm.
  if (!low && !high) {
    return {};
  }
  // Yellow bounds 10 and 50 give <xtce:WarningRange minInclusive="10.0" maxInclusive="50.0"/>,
  // because RealLiteral writes 10 as "10.0".
  std::string range = indent + "<xtce:" + element;
  if (low) {
    range += " minInclusive=\"" + RealLiteral(*low) + "\"";
  }
  if (high) {
    range += " maxInclusive=\"" + RealLiteral(*high) + "\"";
  }
  return range + "/>\n";
}

// XTCE's alarm ranges are the values that raise no alarm of their level,
// bounds included, as the limits file has them.
std::string AlarmRanges(const limits::ChannelLimit* limit, const std::string& indent) {
  std::string out = indent + "<xtce:StaticAlarmRanges>\n";
  // A null limit gives an empty StaticAlarmRanges element.
  if (limit != nullptr) {
    out += Range("WarningRange", limit->Limits.YellowLow, limit->Limits.YellowHigh, indent + "  ");
    out += Range("CriticalRange", limit->Limits.RedLow, limit->Limits.RedHigh, indent + "  ");
  }
  return out + indent + "</xtce:StaticAlarmRanges>\n";
}

// The channel's alarms: the default bounds, and a context alarm for each
// limit set up to the last one that names the channel. A set that does not
// name it still takes its place with the default bounds, because the first
// set that holds applies, whether or not it names this channel.
std::string Alarms(const limits::LimitModel& model, int channel) {
  const limits::ChannelLimit* fallback = limits::LimitFor(model.Channels, channel);
  // Ends as one past the index of the last set that names the channel. If sets 0 and 2 of four
  // name it, this is 3: set 1 still gets a context alarm with the default bounds, and set 3 gets
  // none.
  std::size_t sets = 0;
  for (std::size_t k = 0; k < model.Sets.size(); ++k) {
    if (limits::LimitFor(model.Sets[k].Channels, channel) != nullptr) {
      sets = k + 1;
    }
  }
  std::string out;
  // Without default bounds there is no DefaultAlarm element.
  if (fallback != nullptr) {
    out += "        <xtce:DefaultAlarm minViolations=\"" + std::to_string(fallback->Persistence) + "\">\n" +
           AlarmRanges(fallback, "          ") + "        </xtce:DefaultAlarm>\n";
  }
  // When no set names the channel there is no ContextAlarmList.
  if (sets == 0) {
    return out;
  }
  out += "        <xtce:ContextAlarmList>\n";
  for (std::size_t k = 0; k < sets; ++k) {
    const limits::LimitSet& set = model.Sets[k];
    const limits::ChannelLimit* own = limits::LimitFor(set.Channels, channel);
    const limits::ChannelLimit* limit = own != nullptr ? own : fallback;
    // With neither its own nor default bounds, minViolations is 1 and the ranges are empty.
    out += "          <xtce:ContextAlarm minViolations=\"" + std::to_string(limit != nullptr ? limit->Persistence : 1) +
           "\" shortDescription=\"limit set " + Escaped(set.Name) + "\">\n" + AlarmRanges(limit, "            ") +
           "            <xtce:ContextMatch>\n              <xtce:ComparisonList>\n";
    for (const limits::Condition& condition : set.When) {
      // The parameter is named by its column, the same name the Parameter elements use; the symbol
      // is escaped because it may hold < or >.
      out += "                <xtce:Comparison parameterRef=\"" +
             std::string(kChannelColumns[static_cast<std::size_t>(condition.Channel)]) + "\" comparisonOperator=\"" +
             Escaped(limits::SymbolOf(condition.Compare)) + "\" value=\"" + RealLiteral(condition.Value) + "\"/>\n";
    }
    out += "              </xtce:ComparisonList>\n            </xtce:ContextMatch>\n          </xtce:ContextAlarm>\n";
  }
  return out + "        </xtce:ContextAlarmList>\n";
}

std::string ParameterType(const ChannelInfo& channel, std::string_view column, const limits::LimitModel* limits) {
  const Calibration& calibration = kChannelCalibration[static_cast<std::size_t>(channel.Index)];
  // Double channels become 64-bit float types, Int32 a signed 32-bit integer type, and every other
  // kind an unsigned 32-bit one.
  const bool real = channel.Kind == ValueKind::Double;
  const std::string element = real ? "xtce:FloatParameterType" : "xtce:IntegerParameterType";
  std::string out = "      <" + element + " name=\"" + std::string(column) + "_type\"";
  out += real ? " sizeInBits=\"64\""
              : (channel.Kind == ValueKind::Int32 ? " signed=\"true\" sizeInBits=\"32\""
                                                  : " signed=\"false\" sizeInBits=\"32\"");
  out += ">\n";
  if (!channel.Unit.empty()) {
    out += "        <xtce:UnitSet><xtce:Unit>" + Escaped(channel.Unit) + "</xtce:Unit></xtce:UnitSet>\n";
  } else {
    out += "        <xtce:UnitSet/>\n";
  }
  // The raw encoding is always unsigned and little-endian, its width in bits taken from the field:
  // width 2 gives 16.
  out += "        <xtce:IntegerDataEncoding sizeInBits=\"" + std::to_string(channel.Field.Width * 8) +
         "\" encoding=\"unsigned\" byteOrder=\"leastSignificantByteFirst\"";
  if (IsCalibrated(calibration)) {
    out += ">\n" + MathCalibrator(calibration, "          ") + "        </xtce:IntegerDataEncoding>\n";
  } else {
    out += "/>\n";
  }
  if (limits != nullptr) {
    out += Alarms(*limits, channel.Index);
  }
  return out + "      </" + element + ">\n";
}

}  // namespace

std::string XtceDescription(const limits::LimitModel* limits) {
  std::string types;
  std::string parameters;
  std::string entries;
  for (const ChannelInfo& channel : kChannelTable) {
    const std::string_view column = kChannelColumns[static_cast<std::size_t>(channel.Index)];
    types += ParameterType(channel, column, limits);
    parameters += "      <xtce:Parameter name=\"" + std::string(column) + "\" parameterTypeRef=\"" +
                  std::string(column) + "_type\" shortDescription=\"" + Escaped(channel.Caption) + " (" +
                  std::string(GroupName(channel.Group)) + ")\"/>\n";
    // The location is (Position - 1) * 8 bits from the container start: Position 17 gives 128.
    entries += "          <xtce:ParameterRefEntry parameterRef=\"" + std::string(column) +
               "\">\n"
               "            <xtce:LocationInContainerInBits referenceLocation=\"containerStart\">"
               "<xtce:FixedValue>" +
               std::to_string((channel.Field.Position - 1) * 8) +
               "</xtce:FixedValue></xtce:LocationInContainerInBits>\n"
               "          </xtce:ParameterRefEntry>\n";
  }
  // The parameter types come before the parameters that refer to them, and both come before the
  // container entries.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xtce:SpaceSystem xmlns:xtce=\"http://www.omg.org/spec/XTCE/20180204\" name=\"KITTIWAKE\">\n"
         "  <xtce:LongDescription>The beacon of the satellite KITTIWAKE, " +
         std::to_string(kiss::BEACON_LENGTH) +
         " bytes from the KISS command byte on, written by kittiwake-decode --describe xtce from the decoder's "
         "channel table. Each calibration applies its steps in IEEE double in the order given, which gives the "
         "decoder's values to the last bit.</xtce:LongDescription>\n"
         "  <xtce:TelemetryMetaData>\n"
         "    <xtce:ParameterTypeSet>\n" +
         types +
         "    </xtce:ParameterTypeSet>\n"
         "    <xtce:ParameterSet>\n" +
         parameters +
         "    </xtce:ParameterSet>\n"
         "    <xtce:ContainerSet>\n"
         "      <xtce:SequenceContainer name=\"beacon\">\n"
         "        <xtce:EntryList>\n" +
         entries +
         "        </xtce:EntryList>\n"
         "      </xtce:SequenceContainer>\n"
         "    </xtce:ContainerSet>\n"
         "  </xtce:TelemetryMetaData>\n"
         "</xtce:SpaceSystem>\n";
}

}  // namespace kw::describe
