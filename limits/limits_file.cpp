/*
 * Turns the text of a TOML limits file into a LimitModel, or into one Problem that names the file
 * and line of the first mistake. ReadLimitsFile reads the bytes, ParseLimits parses them with
 * toml++, and ReadModel walks the root table: the file-wide persistence, then the default channel
 * entries, then the sets in file order, then the rules. Any mistake below ParseLimits throws a
 * Refusal carrying the offending node's line, and ParseLimits catches it. Sets take their
 * per-channel persistence from the default entries, so the defaults must be read first.
 */
#include "limits_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "channel_names.h"
#include "channel_table.h"

namespace kw::limits {
namespace {

// A hand-written file is small; anything much larger is not one.
constexpr std::streamsize kMaxFileBytes = 1 << 20;

// The first mistake found ends the reading: it unwinds to ParseLimits,
// which turns it into the one Problem the caller sees.
struct Refusal {
  // The source line of the node that was refused, as toml++ recorded it while parsing.
  std::size_t Line;
  std::string Reason;
};

// A toml++ table iterates in key order, not file order, so this line is also what the readers sort
// by to get the file's order back.
std::size_t LineOf(const toml::node& node) { return node.source().begin.line; }

// Being noreturn lets ChannelOf and ParseCondition end in a call to this without a return
// statement after it.
[[noreturn]] void Refuse(const toml::node& node, std::string reason) { throw Refusal{LineOf(node), std::move(reason)}; }

// Wraps text in single quotes for messages, e.g. Batt Volt becomes 'Batt Volt'; quotes inside the
// text are left as they are.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

// Trims blanks at both ends.
std::string_view Trim(std::string_view text) {
  // Only spaces and tabs count as blanks. An all-blank input gives an empty view, so "  " becomes
  // empty and " Solar Volt " becomes "Solar Volt".
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// `what` is put in front of the message, e.g. "condition on unknown channel 'X'", so the same
// lookup serves entries, conditions and rules.
int ChannelOf(const toml::node& where, std::string_view name, std::string_view what) {
  if (const std::optional<int> channel = ChannelNamed(name)) {
    return *channel;
  }
  Refuse(where, std::string(what) + "unknown channel " + Quoted(name) +
                    " (a caption such as 'Solar Volt' or a column name such as 'solar_volt')");
}

// TOML integers are widened to double, so 12 reads as 12.0. Strings, booleans and TOML's inf and
// nan floats are refused, so every bound is finite.
double NumberOf(const toml::node& node, std::string_view key) {
  std::optional<double> value;
  if (const auto* whole = node.as_integer()) {
    value = static_cast<double>(whole->get());
  } else if (const auto* real = node.as_floating_point()) {
    value = real->get();
  }
  if (!value || !std::isfinite(*value)) {
    Refuse(node, std::string(key) + " must be a number");
  }
  return *value;
}

// Only a TOML integer is taken, so 3.0 is refused. The upper cap keeps the cast to int in range.
int PersistenceOf(const toml::node& node) {
  const auto* whole = node.as_integer();
  if (whole == nullptr || whole->get() < 1 || whole->get() > 1000000) {
    Refuse(node, "persistence must be a whole number of beacons from 1 on");
  }
  return static_cast<int>(whole->get());
}

const toml::table& TableOf(const toml::node& node, const std::string& what) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    Refuse(node, what + " must be a table");
  }
  return *table;
}

// The red bounds lie outside the yellow ones, and every low bound below
// every high one.
void CheckOrder(const toml::table& entry, const Bounds& b) {
  // The four bounds are listed from lowest to highest, and every pair that is set, i before j,
  // must satisfy order[i] <= order[j]; equal bounds pass. Example: red_low 12 with yellow_low 10
  // is refused as "yellow_low 10 is below red_low 12: red lies outside yellow".
  const std::pair<const char*, const std::optional<double>*> order[] = {
      {"red_low", &b.RedLow}, {"yellow_low", &b.YellowLow}, {"yellow_high", &b.YellowHigh}, {"red_high", &b.RedHigh}};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    for (std::size_t j = i + 1; j < std::size(order); ++j) {
      const auto& lower = *order[i].second;
      const auto& upper = *order[j].second;
      if (!lower || !upper || *lower <= *upper) {
        continue;
      }
      const std::string_view a = order[i].first;
      const std::string_view c = order[j].first;
      // Only a red bound set inside its own side's yellow bound gets the red wording; any other
      // pair, such as yellow_low above red_high, gets the low/high wording.
      const bool redInsideYellow = (a == "red_low" && c == "yellow_low") || (a == "yellow_high" && c == "red_high");
      std::ostringstream text;
      text << c << " " << *upper << " is below " << a << " " << *lower
           << (redInsideYellow ? ": red lies outside yellow" : ": a low bound must not be above a high one");
      // The refusal points at the higher-ranked key's node, which exists because its bound is set.
      // Only the first bad pair found is reported.
      Refuse(*entry.get(c), text.str());
    }
  }
}

// One channel's entry: `[channel."Batt Volt"]` or inside a set.
ChannelLimit ReadChannel(const toml::node& node, int channel, std::optional<int> persistence) {
  const toml::table& entry = TableOf(node, "a channel's entry");
  ChannelLimit limit;
  limit.Channel = channel;
  // The caller has already resolved the inherited persistence; a persistence key inside the entry
  // overrides it.
  limit.Persistence = persistence.value_or(1);
  for (const auto& [key, value] : entry) {
    const std::string_view name = key.str();
    if (name == "red_low") {
      limit.Limits.RedLow = NumberOf(value, name);
    } else if (name == "yellow_low") {
      limit.Limits.YellowLow = NumberOf(value, name);
    } else if (name == "yellow_high") {
      limit.Limits.YellowHigh = NumberOf(value, name);
    } else if (name == "red_high") {
      limit.Limits.RedHigh = NumberOf(value, name);
    } else if (name == "persistence") {
      limit.Persistence = PersistenceOf(value);
    } else {
      Refuse(value, "unknown key " + Quoted(name) +
                        " (a channel takes red_low, yellow_low, yellow_high, red_high and persistence)");
    }
  }
  // Checked only after every key has been read, because a bound may be compared with one that
  // appears later in the table.
  CheckOrder(entry, limit.Limits);
  return limit;
}

// The entries of a `channel` table, each channel named once however it is
// spelled; `defaults` gives each one's persistence where it sets none.
std::vector<ChannelLimit> ReadChannels(const toml::node& node, const std::vector<ChannelLimit>* defaults,
                                       int persistence) {
  // `defaults` is null for the top-level table. Inside a set, it supplies the default entry's
  // persistence for channels that have one, else `persistence` applies.
  const toml::table& table = TableOf(node, "channel");
  // In the file's order, so that a channel named twice is said where it is
  // named the second time.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, value] : table) {
    entries.emplace_back(&key, &value);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return LineOf(*a.second) < LineOf(*b.second); });
  std::vector<ChannelLimit> limits;
  for (const auto& [key, value] : entries) {
    const int channel = ChannelOf(*value, key->str(), "");
    for (const ChannelLimit& earlier : limits) {
      if (earlier.Channel == channel) {
        Refuse(*value, "channel " + Quoted(kChannelTable[static_cast<std::size_t>(channel)].Caption) +
                           " is given twice (as its caption and its column name)");
      }
    }
    // The top-level reader refuses duplicate default entries, so at most one default matches here.
    int own = persistence;
    if (defaults != nullptr) {
      for (const ChannelLimit& d : *defaults) {
        own = d.Channel == channel ? d.Persistence : own;
      }
    }
    limits.push_back(ReadChannel(*value, channel, own));
  }
  return limits;
}

Condition ParseCondition(const toml::node& node) {
  const auto* text = node.as_string();
  if (text == nullptr) {
    Refuse(node, "a condition must be text such as \"Solar Volt < 2.0\"");
  }
  const std::string_view whole = text->get();
  // Symbols are tried in kComparisonSymbols order, and the first one found anywhere in the text
  // splits it. In "Solar Volt <= 2.0", "<=" is found at 11, giving the channel "Solar Volt" and
  // the number "2.0". Trying "<" first would have left "= 2.0".
  for (const auto& [symbol, comparison] : kComparisonSymbols) {
    const auto at = whole.find(symbol);
    if (at == std::string_view::npos) {
      continue;
    }
    Condition condition;
    condition.Compare = comparison;
    condition.Channel = ChannelOf(node, Trim(whole.substr(0, at)), "condition on ");
    const std::string_view number = Trim(whole.substr(at + symbol.size()));
    const char* end = number.data() + number.size();
    // from_chars must consume the whole remainder, so "2.0 V" is refused, and so is a leading '+',
    // which from_chars does not take.
    const auto [stop, error] = std::from_chars(number.data(), end, condition.Value);
    if (number.empty() || error != std::errc() || stop != end || !std::isfinite(condition.Value)) {
      Refuse(node, "the condition " + Quoted(whole) + " must end in a number");
    }
    return condition;
  }
  Refuse(node, "the condition " + Quoted(whole) + " needs one of <, <=, >, >=, ==, != between a channel and a number");
}

LimitSet ReadSet(const std::string& name, const toml::node& node, const std::vector<ChannelLimit>& defaults,
                 int persistence) {
  const toml::table& table = TableOf(node, "set " + Quoted(name));
  LimitSet set;
  set.Name = name;
  // "default" is the set name that events carry when no set applies, so a set by that name would
  // make the two indistinguishable.
  if (name == kDefaultSetName) {
    Refuse(node, "a set may not be called " + Quoted(kDefaultSetName) + ": it names the bounds outside every set");
  }
  for (const auto& [key, value] : table) {
    const std::string_view k = key.str();
    if (k == "when") {
      // `when` is either one condition string or a non-empty array of them; the model applies a
      // set only while all of them hold.
      if (const auto* list = value.as_array()) {
        if (list->empty()) {
          Refuse(value, "set " + Quoted(name) + " has an empty list of conditions");
        }
        for (const toml::node& condition : *list) {
          set.When.push_back(ParseCondition(condition));
        }
      } else {
        set.When.push_back(ParseCondition(value));
      }
    } else if (k == "channel") {
      // Passing the default entries lets a set's entry for a channel inherit that channel's
      // default persistence.
      set.Channels = ReadChannels(value, &defaults, persistence);
    } else {
      Refuse(value, "unknown key " + Quoted(k) + " (a set takes when and channel)");
    }
  }
  if (set.When.empty()) {
    Refuse(node, "set " + Quoted(name) + " needs a condition: when = \"CHANNEL < NUMBER\"");
  }
  return set;
}

LimitRules ReadRules(const toml::node& node) {
  const toml::table& table = TableOf(node, "rules");
  LimitRules rules;
  const auto flag = [](const toml::node& value, std::string_view key) {
    const auto* b = value.as_boolean();
    if (b == nullptr) {
      Refuse(value, std::string(key) + " must be true or false");
    }
    return b->get();
  };
  for (const auto& [key, value] : table) {
    const std::string_view k = key.str();
    if (k == "reset") {
      rules.CounterReset = flag(value, k);
    } else if (k == "reboot") {
      rules.Reboot = flag(value, k);
    } else if (k == "changed") {
      // A listed name must be a one-byte channel. Naming the same channel twice, even in both
      // spellings, keeps it once.
      if (const auto* list = value.as_array()) {
        for (const toml::node& item : *list) {
          const auto* name = item.as_string();
          if (name == nullptr) {
            Refuse(item, "changed lists channels by name");
          }
          const int channel = ChannelOf(item, name->get(), "");
          if (kChannelTable[static_cast<std::size_t>(channel)].Kind != ValueKind::Byte) {
            Refuse(item, Quoted(name->get()) + " is no Boolean or status channel");
          }
          if (std::find(rules.Changed.begin(), rules.Changed.end(), channel) == rules.Changed.end()) {
            rules.Changed.push_back(channel);
          }
        }
      } else if (flag(value, k)) {
        // The Boolean and status channels are the table's one-byte values.
        for (const ChannelInfo& channel : kChannelTable) {
          if (channel.Kind == ValueKind::Byte) {
            rules.Changed.push_back(channel.Index);
          }
        }
      }
    } else if (k == "silence") {
      // NumberOf has already refused NaN and infinity, so this check only has to rule out zero and
      // negative values.
      const double seconds = NumberOf(value, k);
      if (seconds <= 0) {
        Refuse(value, "silence must be a number of seconds above 0");
      }
      rules.SilenceSeconds = seconds;
    } else {
      Refuse(value, "unknown key " + Quoted(k) + " (rules takes reset, reboot, changed and silence)");
    }
  }
  return rules;
}

LimitModel ReadModel(const toml::table& root) {
  LimitModel model;
  int persistence = 1;
  // Read before anything else, whatever its place in the file, so that every entry can inherit it.
  if (const toml::node* node = root.get("persistence")) {
    persistence = PersistenceOf(*node);
  }
  // Unknown top-level keys are refused before any section is read, so such a mistake is reported
  // ahead of mistakes inside sections.
  for (const auto& [key, value] : root) {
    const std::string_view k = key.str();
    if (k != "persistence" && k != "channel" && k != "set" && k != "rules") {
      Refuse(value, "unknown key " + Quoted(k) + " (the file takes persistence, channel, set and rules)");
    }
  }
  if (const toml::node* node = root.get("channel")) {
    model.Channels = ReadChannels(*node, nullptr, persistence);
  }
  if (const toml::node* node = root.get("set")) {
    const toml::table& sets = TableOf(*node, "set");
    std::vector<std::pair<std::string, const toml::node*>> ordered;
    for (const auto& [key, value] : sets) {
      ordered.emplace_back(std::string(key.str()), &value);
    }
    // The first set that holds applies, so they keep the file's order.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return LineOf(*a.second) < LineOf(*b.second); });
    for (const auto& [name, value] : ordered) {
      // model.Channels is complete at this point, which is why the sets are read after it.
      model.Sets.push_back(ReadSet(name, *value, model.Channels, persistence));
    }
  }
  if (const toml::node* node = root.get("rules")) {
    model.Rules = ReadRules(*node);
  }
  return model;
}

Problem AtLine(const std::string& name, std::size_t line, std::string reason) {
  // Gives messages the prefix "name:line:", e.g. "limits.toml:12:".
  return Problem::Said(name + ":" + std::to_string(line) + ":", Action::None, std::move(reason));
}

}  // namespace

// The parsed root lives only in this frame, but the model holds only copies (strings, numbers and
// vectors) and no pointers into it. Both toml++ syntax errors and Refusals come back as one
// Problem.
std::variant<LimitModel, Problem> ParseLimits(std::string_view text, const std::string& name) {
  try {
    const toml::table root = toml::parse(text, name);
    return ReadModel(root);
  } catch (const toml::parse_error& error) {
    return AtLine(name, error.source().begin.line, std::string(error.description()));
  } catch (const Refusal& refusal) {
    return AtLine(name, refusal.Line, refusal.Reason);
  }
}

std::variant<LimitModel, Problem> ReadLimitsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Problem::System(path, Action::Read, errno != 0 ? errno : ENOENT);
  }
  std::string text;
  // Asks for one byte past the limit, so a larger file shows up without reading all of it. A file
  // of exactly 1048576 bytes passes; 1048577 is refused.
  text.resize(static_cast<std::size_t>(kMaxFileBytes) + 1);
  in.read(text.data(), kMaxFileBytes + 1);
  // A short file sets eofbit and failbit but not badbit, so only a real read failure lands here;
  // gcount then gives the count actually read.
  if (in.bad()) {
    return Problem::System(path, Action::Read, errno != 0 ? errno : EIO);
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (static_cast<std::streamsize>(text.size()) > kMaxFileBytes) {
    return Problem::Said(path, Action::Read, "it is larger than 1 MiB, far more than a limits file");
  }
  return ParseLimits(text, path);
}

}  // namespace kw::limits
