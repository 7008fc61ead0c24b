#pragma once
// A command line that cannot be run as given. The option parsers return
// it; the program's main() says it with a pointer to --help and exits
// with ExitStatus::Usage.

#include <string>

namespace kw::cli {

struct UsageError {
  std::string Message;  // "--csv needs a value", "unknown option '--x'"
};

}  // namespace kw::cli
