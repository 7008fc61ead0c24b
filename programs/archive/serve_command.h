#pragma once
// kittiwake-archive serve: the mission server run in the foreground until
// SIGINT or SIGTERM.

#include <iosfwd>

#include "archive_location.h"
#include "archive_options.h"
#include "exit_status.h"

namespace kw::archive {

// `err` gets the startup line, naming the real address, and every error.
cli::ExitStatus Serve(const ArchiveOptions& options, const ArchiveLocation& location, std::ostream& err);

}  // namespace kw::archive
