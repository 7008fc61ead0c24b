#include "event_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "channel_names.h"
#include "channel_table.h"

namespace kw::limits {
namespace {

using Json = nlohmann::ordered_json;

// A whole-number channel's value as a whole number, so that a counter reads
// 4294967295 and not 4294967295.0.
Json NumberOf(int channel, double value) {
  if (channel >= 0 && Channel(channel).Kind != ValueKind::Double && std::isfinite(value)) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

Json Optional(int channel, const std::optional<double>& value) {
  return value ? NumberOf(channel, *value) : Json(nullptr);
}

Json EventObject(const LimitEvent& event) {
  const bool bounds = event.Kind == EventKind::Enter || event.Kind == EventKind::Leave;
  const int channel = event.Channel;
  Json line;
  line["time"] = event.Time.empty() ? Json(nullptr) : Json(event.Time);
  line["record"] = event.Record > 0 ? Json(event.Record) : Json(nullptr);
  line["channel"] = channel >= 0 ? Json(Channel(channel).Caption) : Json(nullptr);
  line["column"] = channel >= 0 ? Json(kChannelColumns[static_cast<std::size_t>(channel)]) : Json(nullptr);
  line["event"] = EventName(event.Kind);
  line["state"] = bounds ? Json(StateName(event.State)) : Json(nullptr);
  line["from"] = bounds ? Json(StateName(event.From)) : Json(nullptr);
  line["value"] = NumberOf(channel, event.Value);
  line["previous"] = Optional(channel, event.Previous);
  // A bound is in the channel's own unit but may lie between whole numbers.
  line["bound"] = event.Bound ? Json(*event.Bound) : Json(nullptr);
  line["set"] = event.Set.empty() ? Json(nullptr) : Json(event.Set);
  return line;
}

// A reception time comes from the log; bytes that are no UTF-8 must not
// stop the events, so they are replaced rather than refused.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string EventJson(const LimitEvent& event) { return Dump(EventObject(event)); }

std::vector<std::pair<std::string, std::string>> EventFields(const LimitEvent& event) {
  std::vector<std::pair<std::string, std::string>> fields;
  const Json object = EventObject(event);
  for (auto item = object.begin(); item != object.end(); ++item) {
    const std::string& key = item.key();
    const Json& value = item.value();
    if (value.is_null()) {
      fields.emplace_back(key, std::string());
    } else if (value.is_string()) {
      fields.emplace_back(key, value.get<std::string>());
    } else {
      fields.emplace_back(key, Dump(value));
    }
  }
  return fields;
}

}  // namespace kw::limits
