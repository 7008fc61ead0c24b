#pragma once
// The one way our command-line programs read their arguments, so that every
// program takes "--name VALUE" and "--name=VALUE" alike, stops taking
// options after "--", and words the same mistakes the same way:
//
//   OptionReader in(args);
//   while (in.Next()) {
//     if (in.IsOperand()) {
//       logs.push_back(in.Current());
//     } else if (in.Flag("--quiet", "-q")) {
//       quiet = true;
//     } else if (in.Value("--csv", csv) || in.Number("--record", record, 1, "a record number from 1 on")) {
//     } else {
//       in.Unknown();
//     }
//   }
//   if (in.Error()) return *in.Error();
//
// The first mistake ends the reading: Next() is false from then on.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage_error.h"

namespace kw::cli {

class OptionReader {
 public:
  explicit OptionReader(const std::vector<std::string>& args) : args_(args) {}

  // Moves to the next argument; false at the end or after a mistake.
  bool Next();
  const std::string& Current() const { return args_[at_]; }
  // Not an option: a word that does not start with "-", "-" alone (standard
  // input), or anything after "--".
  bool IsOperand() const;

  // Whether the current argument is the switch `name` (or `alias`).
  bool Flag(std::string_view name, std::string_view alias = {}) const;

  // Whether the current argument is the option `name`, as "--name VALUE" or
  // "--name=VALUE"; its value goes to `into`. A missing or empty value is a
  // mistake ("--name needs a value"). A longer option that starts the same
  // ("--submit-queue" for "--submit") is not `name`.
  bool Value(std::string_view name, std::optional<std::string>& into);

  // Value() for a whole number of at least `least`; anything else is the
  // mistake "--name needs NEEDS, not 'VALUE'".
  template <typename Integer>
  bool Number(std::string_view name, Integer& into, Integer least, std::string_view needs);
  template <typename Integer>
  bool Number(std::string_view name, std::optional<Integer>& into, Integer least, std::string_view needs) {
    Integer value{};
    if (!Number(name, value, least, needs)) {
      return false;
    }
    into = value;
    return true;
  }

  // The current argument is no option this program knows.
  void Unknown() { Fail("unknown option '" + Current() + "'"); }
  // Records a mistake; only the first one is kept and said.
  void Fail(std::string message);

  const std::optional<UsageError>& Error() const { return error_; }

 private:
  const std::vector<std::string>& args_;
  std::size_t at_ = 0;
  bool started_ = false;
  bool operandsOnly_ = false;
  std::optional<UsageError> error_;
};

// A whole number in `text` and nothing else.
template <typename Integer>
bool ParseWhole(std::string_view text, Integer& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

template <typename Integer>
bool OptionReader::Number(std::string_view name, Integer& into, Integer least, std::string_view needs) {
  std::optional<std::string> text;
  if (!Value(name, text)) {
    return false;
  }
  Integer value{};
  if (text && ParseWhole(*text, value) && value >= least) {
    into = value;
  } else if (text) {
    Fail(std::string(name) + " needs " + std::string(needs) + ", not '" + *text + "'");
  }
  return true;
}

}  // namespace kw::cli
