#include "xtce_description.h"

#include "calibration_text.h"
#include "channel_names.h"
#include "channel_table.h"
#include "kiss.h"

namespace kw::describe {
namespace {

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
  std::string out = indent + "<xtce:DefaultCalibrator>\n" + indent + "  <xtce:MathOperationCalibrator>\n";
  const std::string step = indent + "    ";
  out += step + "<xtce:ThisParameterOperand/>\n";
  if (calibration.Integer != IntegerStep::None) {
    out += step + "<xtce:ValueOperand>" + std::to_string(calibration.IntegerOperand) + "</xtce:ValueOperand>\n";
    out += step + "<xtce:Operator>" + (calibration.Integer == IntegerStep::Subtract ? "-" : "*") + "</xtce:Operator>\n";
  }
  for (std::size_t i = 0; i < calibration.RealCount; ++i) {
    out += step + "<xtce:ValueOperand>" + RealLiteral(calibration.Real[i].Operand()) + "</xtce:ValueOperand>\n";
    out += step + "<xtce:Operator>" + std::string(OperatorText(calibration.Real[i].Op)) + "</xtce:Operator>\n";
  }
  return out + indent + "  </xtce:MathOperationCalibrator>\n" + indent + "</xtce:DefaultCalibrator>\n";
}

bool IsCalibrated(const Calibration& calibration) {
  return calibration.Integer != IntegerStep::None || calibration.RealCount > 0;
}

std::string ParameterType(const ChannelInfo& channel, std::string_view column) {
  const Calibration& calibration = kChannelCalibration[static_cast<std::size_t>(channel.Index)];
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
  out += "        <xtce:IntegerDataEncoding sizeInBits=\"" + std::to_string(channel.Field.Width * 8) +
         "\" encoding=\"unsigned\" byteOrder=\"leastSignificantByteFirst\"";
  if (IsCalibrated(calibration)) {
    out += ">\n" + MathCalibrator(calibration, "          ") + "        </xtce:IntegerDataEncoding>\n";
  } else {
    out += "/>\n";
  }
  return out + "      </" + element + ">\n";
}

}  // namespace

std::string XtceDescription() {
  std::string types;
  std::string parameters;
  std::string entries;
  for (const ChannelInfo& channel : kChannelTable) {
    const std::string_view column = kChannelColumns[static_cast<std::size_t>(channel.Index)];
    types += ParameterType(channel, column);
    parameters += "      <xtce:Parameter name=\"" + std::string(column) + "\" parameterTypeRef=\"" +
                  std::string(column) + "_type\" shortDescription=\"" + Escaped(channel.Caption) + " (" +
                  std::string(GroupName(channel.Group)) + ")\"/>\n";
    entries += "          <xtce:ParameterRefEntry parameterRef=\"" + std::string(column) +
               "\">\n"
               "            <xtce:LocationInContainerInBits referenceLocation=\"containerStart\">"
               "<xtce:FixedValue>" +
               std::to_string((channel.Field.Position - 1) * 8) +
               "</xtce:FixedValue></xtce:LocationInContainerInBits>\n"
               "          </xtce:ParameterRefEntry>\n";
  }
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
