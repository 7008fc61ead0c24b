#pragma once
// Runs one kittiwake-archive command.

#include <iosfwd>

#include "archive_options.h"

namespace kw::archive {

enum class ExitStatus : int {
  Success = 0,
  Failure = 1,  // the archive, a log or an output failed
  Usage = 2,
};

// `out` receives the command's report (the table itself when it goes to
// standard output, the report then goes to `err`); `err` every error.
ExitStatus RunArchive(const ArchiveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kw::archive
