#pragma once
// An event as one line of JSON, the form every events output and the alarm
// program receive:
//
//   {"time":"2024-03-01 00:41:10","record":57,"channel":"Thres 1 Batt","column":"thres_1_batt",
//    "event":"enter","state":"red-low","from":"yellow-low","value":3.48,"previous":null,
//    "bound":3.5,"set":"eclipse"}
//
// Every key is always there, in this order, null where it does not apply;
// numbers are numbers (whole for the whole-number channels).

#include <string>
#include <utility>
#include <vector>

#include "limit_event.h"

namespace kw::limits {

// The line without its line end.
std::string EventJson(const LimitEvent& event);

// The same keys and values as text, in the same order, for a program that
// takes them one by one (an environment): strings bare, numbers as in the
// line, null as an empty text.
std::vector<std::pair<std::string, std::string>> EventFields(const LimitEvent& event);

}  // namespace kw::limits
