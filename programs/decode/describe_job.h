#pragma once
// kittiwake-decode --describe: the beacon's description for other tools.

#include <optional>
#include <ostream>
#include <string>

#include "exit_status.h"

namespace kw::cli {

// `format` is one the options accept: ksy, xtce or json; `limitsPath`, when
// given, a limits file whose bounds the description carries.
ExitStatus WriteDescription(const std::string& format, const std::optional<std::string>& limitsPath, std::ostream& out,
                            std::ostream& err);

}  // namespace kw::cli
