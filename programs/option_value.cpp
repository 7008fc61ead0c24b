/*
 * Takes an option's value by index for parsers that walk the arguments themselves. It mirrors
 * OptionReader::Value but reports a mistake through `error` instead of stopping the reading.
 */
#include "option_value.h"

namespace kw::cli {

bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
               std::optional<std::string>& value, std::string& error) {
  const std::string_view arg = args[i];
  if (!arg.starts_with(name)) {
    return false;
  }
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
  } else if (arg.size() == name.size()) {
    if (i + 1 >= args.size()) {
      error = std::string(name) + " needs a value";
      return true;
    }
    value = args[++i];
  } else {
    return false;
  }
  // "--name=" sets an empty value, which counts as missing.
  if (value->empty()) {
    error = std::string(name) + " needs a value";
  }
  return true;
}

}  // namespace kw::cli
