#pragma once
// The command line of kittiwake-decode.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "live_options.h"
#include "usage_error.h"

namespace kw::cli {

struct DecodeOptions {
  std::optional<std::string> CsvPath;  // "-" is standard output
  std::optional<std::string> TlmPath;
  std::optional<std::string> HexPath;
  std::optional<std::string> OutDir;
  std::optional<std::string> LimitsPath;
  std::optional<std::string> EventsPath;  // "-" is standard output
  std::optional<std::string> OnAlarm;     // live only: the program started per alarm
  bool AlarmOnLeave = false;              // the program also hears of channels coming back
  std::int64_t Record = 1;
  bool RecordNamed = false;  // --record given: a missing record is then an error
  bool DecimalComma = false;
  bool Quiet = false;
  std::vector<std::string> Logs;  // "-" alone: standard input, read live
  LiveOptions Live;
  // --describe: a description of the beacon for other tools instead of decoding.
  std::optional<std::string> Describe;

  // The events count: a run for the events alone writes nothing else.
  bool AnyOutputNamed() const { return CsvPath || TlmPath || HexPath || EventsPath; }
};

std::variant<DecodeOptions, UsageError> ParseDecodeOptions(const std::vector<std::string>& args);

// --help's text, live reception's options included.
extern const char* const kUsage;

}  // namespace kw::cli
