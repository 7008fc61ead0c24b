/*
 * Builds the JSON description of the beacon with nlohmann's ordered_json, so keys come out in the
 * order they are inserted. JsonDescription walks the channel table and gives each channel its raw
 * field place, its calibration steps from Steps and its infix expression. When a limit model is
 * passed, ChannelLimits adds the bounds of each set to every channel, and ModelJson adds the sets'
 * conditions and the rules at the top level. The text is pretty-printed with an indent of two and
 * ends in a newline.
 */
#include "json_description.h"

#include <nlohmann/json.hpp>

#include "calibration_text.h"
#include "channel_names.h"
#include "channel_table.h"
#include "kiss.h"

namespace kw::describe {
namespace {

// Empty, and any value outside the listed kinds, gives "empty".
std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Byte:
      return "byte";
    case ValueKind::Int32:
      return "int32";
    case ValueKind::UInt32:
      return "uint32";
    case ValueKind::Double:
      return "double";
    case ValueKind::Empty:
      break;
  }
  return "empty";
}

// The steps in the decoder's order, integer step first; "arithmetic" tells a tool whether to
// compute a step in int32 or in double.
nlohmann::ordered_json Steps(const Calibration& calibration) {
  auto steps = nlohmann::ordered_json::array();
  if (calibration.Integer != IntegerStep::None) {
    steps.push_back({{"op", calibration.Integer == IntegerStep::Subtract ? "-" : "*"},
                     {"operand", calibration.IntegerOperand},
                     {"arithmetic", "int32"}});
  }
  for (std::size_t i = 0; i < calibration.RealCount; ++i) {
    const RealStep& step = calibration.Real[i];
    nlohmann::ordered_json entry = {
        {"op", OperatorText(step.Op)}, {"operand", step.Operand()}, {"arithmetic", "double"}};
    // The exact numerator and denominator go out beside the double operand only when the
    // denominator is not 1; a whole operand has no "ratio".
    if (step.Denominator != 1) {
      entry["ratio"] = {step.Numerator, step.Denominator};
    }
    steps.push_back(std::move(entry));
  }
  return steps;
}

nlohmann::ordered_json BoundsJson(const limits::ChannelLimit& limit) {
  nlohmann::ordered_json bounds = nlohmann::ordered_json::object();
  const auto put = [&](const char* name, const std::optional<double>& bound) {
    // An absent bound becomes null, so every bounds object has all four keys.
    bounds[name] = bound ? nlohmann::ordered_json(*bound) : nullptr;
  };
  put("redLow", limit.Limits.RedLow);
  put("yellowLow", limit.Limits.YellowLow);
  put("yellowHigh", limit.Limits.YellowHigh);
  put("redHigh", limit.Limits.RedHigh);
  bounds["persistence"] = limit.Persistence;
  return bounds;
}

// A channel's bounds by limit set: "default" and every set that has its own.
nlohmann::ordered_json ChannelLimits(const limits::LimitModel& model, int channel) {
  nlohmann::ordered_json bySet = nlohmann::ordered_json::object();
  // The default bounds appear only if model.Channels has an entry for the channel; a set without
  // its own entry for it gets no key at all.
  if (const auto* entry = limits::LimitFor(model.Channels, channel)) {
    bySet[limits::kDefaultSetName] = BoundsJson(*entry);
  }
  for (const limits::LimitSet& set : model.Sets) {
    if (const auto* entry = limits::LimitFor(set.Channels, channel)) {
      bySet[set.Name] = BoundsJson(*entry);
    }
  }
  return bySet;
}

nlohmann::ordered_json ModelJson(const limits::LimitModel& model) {
  nlohmann::ordered_json sets = nlohmann::ordered_json::array();
  for (const limits::LimitSet& set : model.Sets) {
    nlohmann::ordered_json when = nlohmann::ordered_json::array();
    for (const limits::Condition& condition : set.When) {
      // Conditions name their channel by column, the same text as each channel's "column", so a
      // tool can match the two.
      when.push_back({{"column", kChannelColumns[static_cast<std::size_t>(condition.Channel)]},
                      {"op", limits::SymbolOf(condition.Compare)},
                      {"value", condition.Value}});
    }
    sets.push_back({{"name", set.Name}, {"when", when}});
  }
  nlohmann::ordered_json changed = nlohmann::ordered_json::array();
  // Channels of the "changed" rule go out as column names too.
  for (const int channel : model.Rules.Changed) {
    changed.push_back(kChannelColumns[static_cast<std::size_t>(channel)]);
  }
  return {{"note",
           "the first set whose conditions all hold applies, else default; a value equal to a bound is "
           "inside it; persistence is the consecutive beacons a new state holds before it is reported"},
          {"sets", sets},
          {"rules",
           {{"reset", model.Rules.CounterReset},
            {"reboot", model.Rules.Reboot},
            {"changed", changed},
            {"silenceSeconds",
             model.Rules.SilenceSeconds ? nlohmann::ordered_json(*model.Rules.SilenceSeconds) : nullptr}}}};
}

}  // namespace

std::string JsonDescription(const limits::LimitModel* limits) {
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  for (const ChannelInfo& channel : kChannelTable) {
    // Index picks the channel's entry in the parallel tables of columns and calibrations.
    const auto index = static_cast<std::size_t>(channel.Index);
    channels.push_back({
        {"index", channel.Index},
        {"column", kChannelColumns[index]},
        {"caption", channel.Caption},
        {"unit", channel.Unit},
        {"group", GroupName(channel.Group)},
        {"kind", KindName(channel.Kind)},
        {"display", DisplayName(channel.Display)},
        {"field", {{"offset", channel.Field.Position - 1}, {"width", channel.Field.Width}, {"signed", false}}},
        {"calibration", Steps(kChannelCalibration[index])},
        {"expression", InfixExpression(kChannelCalibration[index], "raw")},
    });
    if (limits != nullptr) {
      // back() is the entry pushed just above.
      channels.back()["limits"] = ChannelLimits(*limits, channel.Index);
    }
  }
  nlohmann::ordered_json description = {
      {"name", "kittiwake_beacon"},
      {"length", kiss::BEACON_LENGTH},
      {"byteOrder", "little"},
      {"note",
       "offset counts from the KISS command byte (0); steps apply left to right, the integer step in 32-bit "
       "integers and the rest in IEEE double, which gives the decoder's values to the last bit"},
      {"channels", channels},
  };
  if (limits != nullptr) {
    description["limits"] = ModelJson(*limits);
  }
  return description.dump(2) + "\n";
}

}  // namespace kw::describe
