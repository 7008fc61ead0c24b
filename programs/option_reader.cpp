/*
 * Walks the argument list one position at a time for OptionReader. Value takes a following
 * argument by advancing that same position. Only the first mistake is kept, and it stops all
 * further reading.
 */
#include "option_reader.h"

namespace kw::cli {

bool OptionReader::Next() {
  if (error_) {
    return false;
  }
  // The first call stays on index 0; each later call steps past the argument just read, including
  // a value that Value took.
  if (started_) {
    ++at_;
  }
  started_ = true;
  // Only the first "--" is swallowed; a second "--" becomes an operand.
  while (at_ < args_.size() && !operandsOnly_ && args_[at_] == "--") {
    operandsOnly_ = true;
    ++at_;
  }
  return at_ < args_.size();
}

bool OptionReader::IsOperand() const {
  const std::string& arg = Current();
  return operandsOnly_ || arg.empty() || arg[0] != '-' || arg == "-";
}

bool OptionReader::Flag(std::string_view name, std::string_view alias) const {
  return !IsOperand() && (Current() == name || (!alias.empty() && Current() == alias));
}

bool OptionReader::Value(std::string_view name, std::optional<std::string>& into) {
  if (IsOperand()) {
    return false;
  }
  const std::string_view arg = Current();
  if (!arg.starts_with(name)) {
    return false;
  }
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    into = std::string(arg.substr(name.size() + 1));
  } else if (arg.size() == name.size()) {
    if (at_ + 1 >= args_.size()) {
      Fail(std::string(name) + " needs a value");
      return true;
    }
    into = args_[++at_];
  } else {
    return false;
  }
  if (into->empty()) {
    Fail(std::string(name) + " needs a value");
  }
  return true;
}

void OptionReader::Fail(std::string message) {
  if (!error_) {
    error_ = UsageError{std::move(message)};
  }
}

}  // namespace kw::cli
