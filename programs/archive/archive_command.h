#pragma once
// Runs one kittiwake-archive command.

#include <iosfwd>

#include "archive_options.h"
#include "exit_status.h"

namespace kw::archive {

using cli::ExitStatus;

// `out` receives the command's report (the table itself when it goes to
// standard output, the report then goes to `err`); `err` every error.
ExitStatus RunArchive(const ArchiveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kw::archive
