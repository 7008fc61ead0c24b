#pragma once
// kittiwake-decode --describe: the beacon's description for other tools.

#include <ostream>
#include <string>

#include "exit_status.h"

namespace kw::cli {

// `format` is one the options accept: ksy, xtce or json.
ExitStatus WriteDescription(const std::string& format, std::ostream& out, std::ostream& err);

}  // namespace kw::cli
