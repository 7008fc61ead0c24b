#include "event_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "channel_names.h"
#include "channel_table.h"

namespace kw::limits {
namespace {

using Json = nlohmann::json;

// One key and its value as JSON text. The layout of a line is declared
// once, in Fields(); the line and the environment are both made from it.
struct Field {
  std::string_view Key;
  std::string Text;
};
constexpr std::size_t kFieldCount = 11;
constexpr std::string_view kNull = "null";

// A string as JSON. A reception time comes from the log; bytes that are no
// UTF-8 must not stop the events, so they are replaced rather than refused.
// Text that needs no escape (the table's names, a reception time) is only
// put in quotes: most of an event's cost was the library's escaping.
std::string Quoted(std::string_view text) {
  const bool plain =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (!plain) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

// Shortest text that reads back as the same double, in the C locale
// whatever the user's; a whole-number channel's value as a whole number.
std::string Number(int channel, double value) {
  if (!std::isfinite(value)) {
    return std::string(kNull);
  }
  std::array<char, 32> text{};
  const bool whole = channel >= 0 && Channel(channel).Kind != ValueKind::Double;
  const auto done = whole ? std::to_chars(text.data(), text.data() + text.size(), static_cast<std::int64_t>(value))
                          : std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), done.ptr);
}

std::string Optional(int channel, const std::optional<double>& value) {
  return value ? Number(channel, *value) : std::string(kNull);
}

std::array<Field, kFieldCount> Fields(const LimitEvent& event) {
  const bool bounds = event.Kind == EventKind::Enter || event.Kind == EventKind::Leave;
  const int channel = event.Channel;
  const bool named = channel >= 0;
  const auto text = [](std::string_view value) { return Quoted(value); };
  return {{
      {"time", event.Time.empty() ? std::string(kNull) : text(event.Time)},
      {"record", event.Record > 0 ? std::to_string(event.Record) : std::string(kNull)},
      {"channel", named ? text(Channel(channel).Caption) : std::string(kNull)},
      {"column", named ? text(kChannelColumns[static_cast<std::size_t>(channel)]) : std::string(kNull)},
      {"event", text(EventName(event.Kind))},
      {"state", bounds ? text(StateName(event.State)) : std::string(kNull)},
      {"from", bounds ? text(StateName(event.From)) : std::string(kNull)},
      {"value", Number(channel, event.Value)},
      {"previous", Optional(channel, event.Previous)},
      // A bound is in the channel's unit but may lie between whole numbers.
      {"bound", Optional(-1, event.Bound)},
      {"set", event.Set.empty() ? std::string(kNull) : text(event.Set)},
  }};
}

}  // namespace

std::string EventJson(const LimitEvent& event) {
  std::string line;
  line.reserve(256);
  line += '{';
  for (const Field& field : Fields(event)) {
    if (line.size() > 1) {
      line += ',';
    }
    line += '"';
    line += field.Key;
    line += "\":";
    line += field.Text;
  }
  line += '}';
  return line;
}

std::vector<std::pair<std::string, std::string>> EventFields(const LimitEvent& event) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (Field& field : Fields(event)) {
    if (field.Text == kNull) {
      fields.emplace_back(field.Key, std::string());
    } else if (field.Text.front() == '"') {
      fields.emplace_back(field.Key, Json::parse(field.Text).get<std::string>());
    } else {
      fields.emplace_back(field.Key, std::move(field.Text));
    }
  }
  return fields;
}

}  // namespace kw::limits
