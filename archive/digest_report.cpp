/*
 * Turns a pass digest, a list of alarm episodes and a list of passes into plain text, Markdown or
 * JSON. Every value passes through Shown, so a number reads as the record view shows its channel
 * wherever it appears, and EventText words an event the same way in the digest's alarm section and
 * in the alarm report. Text and Markdown share one writer, Text, which switches heading marks,
 * item prefixes and column padding on its markdown flag. JSON is built with ordered_json, so keys
 * come out in the order they are inserted, and each JSON report ends with a newline after dump(2).
 */
#include "digest_report.h"

#include <cmath>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "channel_columns.h"
#include "event_json.h"
#include "rx_time.h"
#include "value_format.h"

namespace kw::archive {
namespace {

// The value as the record view shows the channel's values.
std::string Shown(int channel, double value) {
  // A band's edge or a bound may fall outside what the channel's kind holds
  // (below zero for a byte) or between whole numbers: such a number is
  // written as a plain number, never cast into a kind it does not fit.
  const auto fits = [value](double least, double most) {
    // A value fits only when it is a whole number inside the kind's range: 3.5 or -1 for a Byte
    // channel both fail and go on to FormatPlain.
    return value == std::floor(value) && value >= least && value <= most;
  };
  // A Byte, Int32 or UInt32 value that does not fit breaks out of the switch, as the Empty kind
  // always does, and is written plain at the end.
  switch (Channel(channel).Kind) {
    case ValueKind::Byte:
      if (fits(0, 255)) {
        return DisplayText(channel, static_cast<std::uint8_t>(value));
      }
      break;
    case ValueKind::Int32:
      // Both bounds are exact as doubles, so the comparison admits exactly the values a 32-bit
      // signed integer holds.
      if (fits(-2147483648.0, 2147483647.0)) {
        return DisplayText(channel, static_cast<std::int32_t>(value));
      }
      break;
    case ValueKind::UInt32:
      if (fits(0, 4294967295.0)) {
        return DisplayText(channel, static_cast<std::uint32_t>(value));
      }
      break;
    case ValueKind::Double:
      return DisplayText(channel, value);
    case ValueKind::Empty:
      break;
  }
  return FormatPlain(value);
}

std::string Duration(const Pass& pass) {
  // If either time does not parse, the duration is written as "?" instead of a wrong number.
  const auto start = ParseRxTime(pass.Start);
  const auto end = ParseRxTime(pass.End);
  if (!start || !end) {
    return "?";
  }
  // The difference is taken as seconds: 125 gives "2 min 5 s".
  const auto seconds = (*end - *start).count();
  return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

std::string PassLine(const Pass& pass) {
  // The line starts with a lower-case "pass"; Text capitalises it for its heading by writing "P"
  // and dropping the first character.
  return "pass " + std::to_string(pass.Number) + ", " + pass.Start + " to " + pass.End + " UTC (" + Duration(pass) +
         "), " + std::to_string(pass.Beacons) + (pass.Beacons == 1 ? " beacon" : " beacons");
}

// A counter's change: whole, and below zero when it went back (the
// channel's own kind may be unsigned).
std::string Signed(double delta) {
  // The cast truncates toward zero, so 2.9 gives "+2" and -2.9 gives "-2"; only a positive change
  // gets a plus sign, and zero is "0".
  const auto whole = static_cast<long long>(delta);
  std::string text = whole > 0 ? "+" : "";
  text += std::to_string(whole);
  return text;
}

std::string CounterText(const CounterChange& change) {
  // A change without a Delta had no earlier pass to compare with.
  std::string text = change.Delta ? Signed(*change.Delta) : "no pass before";
  if (change.Reboots > 0) {
    text += ", " + std::to_string(change.Reboots) + (change.Reboots == 1 ? " reboot" : " reboots");
  }
  if (change.Resets > 0) {
    text +=
        ", went back " + std::to_string(change.Resets) + (change.Resets == 1 ? " time (a reset)" : " times (resets)");
  }
  return text;
}

// "Thres 1 Batt red-low 3.50 (bound 3.55, set eclipse) at 2026-03-01 10:00:00"
std::string EventText(const limits::LimitEvent& event) {
  std::string text;
  // A negative channel means the event names none, so no caption is written.
  if (event.Channel >= 0) {
    text = std::string(Channel(event.Channel).Caption) + " ";
  }
  // Entering or leaving a band is worded by the state reached and the value; every other kind by
  // its event name, then, for a channel, the previous value "to" the new one when a previous one
  // is known.
  switch (event.Kind) {
    case limits::EventKind::Enter:
    case limits::EventKind::Leave:
      text += std::string(limits::StateName(event.State)) + " " + Shown(event.Channel, event.Value);
      break;
    default:
      text += std::string(limits::EventName(event.Kind));
      if (event.Channel >= 0) {
        text += ' ';
        if (event.Previous) {
          text += Shown(event.Channel, *event.Previous);
          text += " to ";
        }
        text += Shown(event.Channel, event.Value);
      }
      break;
  }
  // The bound is shown only for a channel's event, with the limit set's name when it has one.
  if (event.Bound && event.Channel >= 0) {
    text += " (bound " + Shown(event.Channel, *event.Bound) + (event.Set.empty() ? "" : ", set " + event.Set) + ")";
  }
  return text + " at " + (event.Time.empty() ? std::string("an unknown time") : event.Time);
}

// Only counters that rebooted or went back are marked with an arrow in the text report.
bool Notable(const CounterChange& change) { return change.Reboots > 0 || change.Resets > 0; }

nlohmann::ordered_json PassJson(const Pass& pass) {
  return {{"number", pass.Number}, {"start", pass.Start}, {"end", pass.End}, {"beacons", pass.Beacons}};
}

nlohmann::ordered_json SpanJson(const ChannelSpan& span) {
  // A channel with no values in a span is written as JSON null, not as zeros.
  if (span.Count == 0) {
    return nullptr;
  }
  return {{"min", span.Min}, {"max", span.Max}, {"last", span.Last}};
}

std::string Json(const PassDigest& d) {
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  // One entry per row of the channel table, in table order; the row's index picks its column name
  // and its spans in Now and Before.
  for (const ChannelInfo& info : kChannelTable) {
    const auto c = static_cast<std::size_t>(info.Index);
    channels.push_back({{"index", info.Index},
                        {"caption", info.Caption},
                        {"column", kChannelColumns[c]},
                        {"unit", info.Unit},
                        {"pass", SpanJson(d.Now[c])},
                        {"before", SpanJson(d.Before[c])}});
  }
  nlohmann::ordered_json counters = nlohmann::ordered_json::array();
  for (const CounterChange& change : d.Counters) {
    counters.push_back({{"channel", Channel(change.Channel).Caption},
                        {"delta", change.Delta ? nlohmann::ordered_json(*change.Delta) : nullptr},
                        {"reboots", change.Reboots},
                        {"resets", change.Resets}});
  }
  nlohmann::ordered_json unusual = nlohmann::ordered_json::array();
  for (const UnusualValue& u : d.Unusual) {
    unusual.push_back({{"channel", Channel(u.Channel).Caption},
                       {"value", u.Value},
                       {"low", u.Low},
                       {"high", u.High},
                       {"set", u.Set.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(u.Set)}});
  }
  // "unusual" carries the number of history passes and the width used, so a reader can tell how
  // the values were judged.
  nlohmann::ordered_json digest = {
      {"pass", PassJson(d.This)},
      {"previous", d.Previous ? PassJson(*d.Previous) : nullptr},
      {"stations", d.Stations},
      {"counters", counters},
      {"unusual", {{"historyPasses", d.HistoryPasses}, {"width", kUnusualWidth}, {"values", unusual}}},
      {"channels", channels},
  };
  // The "alarms" key is present only when the digest has alarms to report.
  if (d.Alarms) {
    const auto events = [](const std::vector<limits::LimitEvent>& list) {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const limits::LimitEvent& event : list) {
        // EventJson gives a string; it is parsed back so the event nests as an object instead of a
        // quoted string.
        array.push_back(nlohmann::ordered_json::parse(limits::EventJson(event)));
      }
      return array;
    };
    digest["alarms"] = {{"raised", events(d.Alarms->Raised)},
                        {"cleared", events(d.Alarms->Cleared)},
                        {"standing", events(d.Alarms->Standing)}};
  }
  return digest.dump(2) + "\n";
}

std::string Text(const PassDigest& d, bool markdown) {
  std::ostringstream out;
  const std::string heading = markdown ? "## " : "";
  const std::string item = markdown ? "- " : "  ";
  // "P" plus PassLine without its first character gives a heading such as "Pass 12, ...".
  out << (markdown ? "# " : "") << "P" << PassLine(d.This).substr(1) << "\n";
  if (markdown) {
    out << "\n";
  }
  out << "Heard by: ";
  for (std::size_t i = 0; i < d.Stations.size(); ++i) {
    out << (i > 0 ? ", " : "") << d.Stations[i];
  }
  out << "\nBefore it: " << (d.Previous ? PassLine(*d.Previous) : std::string("none")) << "\n\n";

  out << heading << "Counters\n" << (markdown ? "\n" : "");
  for (const CounterChange& change : d.Counters) {
    // In plain text the caption is padded to 16 characters so the changes line up; a width of 0 in
    // Markdown pads nothing. std::left stays set on the stream for later output.
    out << item << std::left << std::setw(markdown ? 0 : 16) << std::string(Channel(change.Channel).Caption)
        << (markdown ? ": " : "") << CounterText(change) << (Notable(change) ? "  <-" : "") << "\n";
  }
  out << "\n" << heading << "Unusual values";
  // Below kLeastHistoryPasses earlier passes, no value is judged unusual and the report says how
  // many were available.
  if (d.HistoryPasses < kLeastHistoryPasses) {
    out << "\n"
        << (markdown ? "\n" : "") << item << "not judged: " << d.HistoryPasses
        << (d.HistoryPasses == 1 ? " pass" : " passes") << " before this one, at least " << kLeastHistoryPasses
        << " needed\n";
  } else {
    out << " (against the " << d.HistoryPasses << " passes before: their typical value ± " << kUnusualWidth
        << " robust deviations)\n"
        << (markdown ? "\n" : "");
    if (d.Unusual.empty()) {
      out << item << "none\n";
    }
    for (const UnusualValue& u : d.Unusual) {
      out << item << std::string(Channel(u.Channel).Caption) << ": " << Shown(u.Channel, u.Value) << " outside "
          << Shown(u.Channel, u.Low) << " to " << Shown(u.Channel, u.High)
          << (u.Set.empty() ? std::string() : " (limit set " + u.Set + ")") << "\n";
    }
  }

  if (d.Alarms) {
    out << "\n" << heading << "Alarms\n" << (markdown ? "\n" : "");
    const auto line = [&](const char* what, const limits::LimitEvent& event) {
      out << item << what << " " << EventText(event) << "\n";
    };
    for (const limits::LimitEvent& event : d.Alarms->Raised) {
      line("new:", event);
    }
    for (const limits::LimitEvent& event : d.Alarms->Cleared) {
      line("cleared:", event);
    }
    for (const limits::LimitEvent& event : d.Alarms->Standing) {
      line("still:", event);
    }
    // "none" is written only when all three lists are empty.
    if (d.Alarms->Raised.empty() && d.Alarms->Cleared.empty() && d.Alarms->Standing.empty()) {
      out << item << "none: every bounded channel stayed in bounds\n";
    }
  }

  out << "\n" << heading << "Channels\n\n";
  // In plain text the "before" group starts with a 14-wide column instead of 11, which fits its
  // longer label and sets the earlier passes apart; the rows use the same widths so cells line up
  // under the labels.
  const char* const columns[] = {"channel", "unit", "min", "max", "last", "before: min", "max", "last"};
  if (markdown) {
    out << "| channel | unit | min | max | last | min before | max before | last before |\n"
        << "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |\n";
  } else {
    // Caption and unit are left-aligned in 18 and 5 characters, and the numbers after them are
    // right-aligned.
    out << std::left << std::setw(18) << columns[0] << std::setw(5) << columns[1] << std::right;
    for (int k = 2; k < 8; ++k) {
      out << std::setw(k == 5 ? 14 : 11) << columns[k];
    }
    out << "\n";
  }
  for (const ChannelInfo& info : kChannelTable) {
    const auto c = static_cast<std::size_t>(info.Index);
    // The member pointer picks Min, Max or Last from a span; a span without values shows "-".
    const auto cell = [&](const ChannelSpan& span, double ChannelSpan::*field) {
      return span.Count == 0 ? std::string("-") : Shown(info.Index, span.*field);
    };
    const std::string cells[] = {cell(d.Now[c], &ChannelSpan::Min),    cell(d.Now[c], &ChannelSpan::Max),
                                 cell(d.Now[c], &ChannelSpan::Last),   cell(d.Before[c], &ChannelSpan::Min),
                                 cell(d.Before[c], &ChannelSpan::Max), cell(d.Before[c], &ChannelSpan::Last)};
    if (markdown) {
      out << "| " << info.Caption << " | " << info.Unit;
      for (const std::string& text : cells) {
        out << " | " << text;
      }
      out << " |\n";
    } else {
      out << std::left << std::setw(18) << std::string(info.Caption) << std::setw(5) << std::string(info.Unit)
          << std::right;
      for (int k = 0; k < 6; ++k) {
        out << std::setw(k == 3 ? 14 : 11) << cells[k];
      }
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace

std::string DigestReport(const PassDigest& digest, ReportFormat format) {
  // Plain text is written after the switch, so any format not listed here also gets it.
  switch (format) {
    case ReportFormat::Json:
      return Json(digest);
    case ReportFormat::Markdown:
      return Text(digest, true);
    case ReportFormat::Text:
      break;
  }
  return Text(digest, false);
}

std::string AlarmReport(const std::vector<AlarmEpisode>& alarms, ReportFormat format) {
  if (format == ReportFormat::Json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const AlarmEpisode& alarm : alarms) {
      // Only an episode raised by entering a band has a clearing, a worst state and a worst value;
      // for any other episode those keys are null.
      const bool bounds = alarm.Raised.Kind == limits::EventKind::Enter;
      list.push_back({
          {"channel", Channel(alarm.Raised.Channel).Caption},
          {"column", kChannelColumns[static_cast<std::size_t>(alarm.Raised.Channel)]},
          {"raised", nlohmann::ordered_json::parse(limits::EventJson(alarm.Raised))},
          {"cleared", alarm.Cleared && bounds ? nlohmann::ordered_json::parse(limits::EventJson(*alarm.Cleared))
                                              : nlohmann::ordered_json(nullptr)},
          {"worst", bounds ? nlohmann::ordered_json(limits::StateName(alarm.Worst)) : nullptr},
          {"worstValue", bounds ? nlohmann::ordered_json(alarm.WorstValue) : nullptr},
          {"acknowledgedBy", alarm.AcknowledgedBy.empty() ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(alarm.AcknowledgedBy)},
          {"acknowledgedAt", alarm.AcknowledgedAt.empty() ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(alarm.AcknowledgedAt)},
      });
    }
    return list.dump(2) + "\n";
  }
  std::ostringstream out;
  const bool markdown = format == ReportFormat::Markdown;
  if (markdown) {
    out << "| alarm | cleared | worst | acknowledged |\n| --- | --- | --- | --- |\n";
  }
  for (const AlarmEpisode& alarm : alarms) {
    const bool bounds = alarm.Raised.Kind == limits::EventKind::Enter;
    // Cleared reads "-" for an episode that is not a band, "at" the clearing time, or "still
    // standing" while it has not cleared.
    const std::string cleared = !bounds         ? std::string("-")
                                : alarm.Cleared ? "at " + alarm.Cleared->Time
                                                : std::string("still standing");
    const std::string worst =
        bounds ? std::string(limits::StateName(alarm.Worst)) + " " + Shown(alarm.Raised.Channel, alarm.WorstValue)
               : std::string("-");
    // An episode counts as acknowledged only when someone is named.
    const std::string acknowledged =
        alarm.AcknowledgedBy.empty() ? std::string("no") : alarm.AcknowledgedBy + " at " + alarm.AcknowledgedAt;
    if (markdown) {
      out << "| " << EventText(alarm.Raised) << " | " << cleared << " | " << worst << " | " << acknowledged << " |\n";
    } else {
      out << EventText(alarm.Raised) << "\n  cleared: " << cleared << "; worst: " << worst
          << "; acknowledged: " << acknowledged << "\n";
    }
  }
  // With no alarms, plain text says so, while Markdown leaves just the table header.
  if (alarms.empty() && !markdown) {
    out << "no alarms\n";
  }
  return out.str();
}

std::string PassListReport(const std::vector<Pass>& passes, ReportFormat format) {
  if (format == ReportFormat::Json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Pass& pass : passes) {
      list.push_back(PassJson(pass));
    }
    return list.dump(2) + "\n";
  }
  std::ostringstream out;
  if (format == ReportFormat::Markdown) {
    // The number and beacon columns are right-aligned in the Markdown table.
    out << "| pass | start (UTC) | end (UTC) | duration | beacons |\n| ---: | --- | --- | --- | ---: |\n";
    for (const Pass& pass : passes) {
      out << "| " << pass.Number << " | " << pass.Start << " | " << pass.End << " | " << Duration(pass) << " | "
          << pass.Beacons << " |\n";
    }
    return out.str();
  }
  // The header uses the same widths as the rows: 6, two spaces, 21, 21, 16 and 8, so each value
  // sits under its label.
  out << std::right << std::setw(6) << "pass"
      << "  " << std::left << std::setw(21) << "start (UTC)" << std::setw(21) << "end (UTC)" << std::setw(16)
      << "duration" << std::right << std::setw(8) << "beacons"
      << "\n";
  for (const Pass& pass : passes) {
    out << std::right << std::setw(6) << pass.Number << "  " << std::left << std::setw(21) << pass.Start
        << std::setw(21) << pass.End << std::setw(16) << Duration(pass) << std::right << std::setw(8) << pass.Beacons
        << "\n";
  }
  return out.str();
}

}  // namespace kw::archive
