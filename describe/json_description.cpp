#include "json_description.h"

#include <nlohmann/json.hpp>

#include "calibration_text.h"
#include "channel_names.h"
#include "channel_table.h"
#include "kiss.h"

namespace kw::describe {
namespace {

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

std::string_view DisplayName(DisplayFormat display) {
  switch (display) {
    case DisplayFormat::Plain:
      return "plain";
    case DisplayFormat::Fixed2:
      return "fixed2";
    case DisplayFormat::Boolean:
      return "boolean";
  }
  return "plain";
}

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
    if (step.Denominator != 1) {
      entry["ratio"] = {step.Numerator, step.Denominator};
    }
    steps.push_back(std::move(entry));
  }
  return steps;
}

}  // namespace

std::string JsonDescription() {
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  for (const ChannelInfo& channel : kChannelTable) {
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
  }
  const nlohmann::ordered_json description = {
      {"name", "kittiwake_beacon"},
      {"length", kiss::BEACON_LENGTH},
      {"byteOrder", "little"},
      {"note",
       "offset counts from the KISS command byte (0); steps apply left to right, the integer step in 32-bit "
       "integers and the rest in IEEE double, which gives the decoder's values to the last bit"},
      {"channels", channels},
  };
  return description.dump(2) + "\n";
}

}  // namespace kw::describe
