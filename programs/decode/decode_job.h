#pragma once
// The batch decoder: reads any number of logs as one set and streams the
// table, the sheet and the hex dump, so memory stays the same however large
// the logs are.

#include <iosfwd>

#include "decode_options.h"
#include "exit_status.h"

namespace kw::cli {

// `out` receives what was written (or the table when it goes to standard
// output, in which case the notes go to `err`); `err` the per-log summaries
// and every error.
ExitStatus RunDecode(const DecodeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kw::cli
