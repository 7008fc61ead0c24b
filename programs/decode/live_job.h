#pragma once
// kittiwake-decode's live reception: a TNC over TCP, a serial port or
// standard input, decoded as it arrives through the same reader, decoder
// and writers as a log file, with the daily recording and the submission.

#include <iosfwd>

#include "decode_job.h"
#include "decode_options.h"

namespace kw::cli {

// Runs until the source ends (standard input), --count beacons have been
// decoded, or SIGINT/SIGTERM; closes every file and returns Success, or
// Failure when an output could not be written or the source failed (standard
// input could not be read).
ExitStatus RunLive(const DecodeOptions& options, std::ostream& err);

}  // namespace kw::cli
