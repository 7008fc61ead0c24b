#pragma once
// The live-reception part of kittiwake-decode's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "live_address.h"
#include "live_config.h"
#include "problem.h"

namespace kw::cli {

struct LiveOptions {
  std::optional<std::string> KissTcp;  // HOST:PORT
  std::optional<std::string> Serial;   // DEVICE[:BAUD]
  bool Stdin = false;                  // "-" as the log
  std::optional<std::string> RecordLog;
  std::optional<std::int64_t> Count;
  std::optional<std::string> SubmitUrl;
  std::optional<std::string> Norad;
  std::optional<std::string> Callsign;
  std::optional<std::string> Position;
  std::optional<std::string> SubmitQueue;
  std::optional<std::string> SubmitTokenFile;

  bool Active() const { return KissTcp || Serial || Stdin; }
};

class OptionReader;

// Takes the reader's current argument (and its value) when it is a live
// option, a bad value recorded as the reader's mistake. False when it is no
// live option.
bool TakeLiveOption(OptionReader& in, LiveOptions& live);

// The rules between live options and the rest of the command line; an
// empty text when all is well. `logs` and `tlmNamed` come from the rest.
std::string CheckLiveOptions(LiveOptions& live, const std::vector<std::string>& logs, bool tlmNamed, bool outDirNamed);

// What the live session's outputs must not be, which only the file system
// can tell: each other (the null device excepted), a file of the daily
// recording's folder, the log read on standard input, or the submission
// queue; nor may standard input be a file of the recording. The first
// clash, worded for the user (exit status 2), or nothing. `csv`, `hex` and
// `events` as the outputs are named ("-" for standard output).
std::optional<Problem> LiveOutputConflict(const LiveOptions& live, const std::optional<std::string>& csv,
                                          const std::optional<std::string>& hex,
                                          const std::optional<std::string>& events = std::nullopt);

// The session the options ask for; only for options CheckLiveOptions passed.
live::LiveConfig ToLiveConfig(const LiveOptions& live);

extern const char* const kLiveUsage;

}  // namespace kw::cli
