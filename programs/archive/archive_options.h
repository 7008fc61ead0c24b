#pragma once
// The command line of kittiwake-archive.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "usage_error.h"

namespace kw::archive {

enum class Command { Import, Export, Stats, Passes, Digest, Limits, Alarms, Ack, Serve };

struct ArchiveOptions {
  Command Verb = Command::Stats;
  std::string Db;  // as given to --db, or the default
  std::chrono::milliseconds LockWait{10'000};
  std::optional<std::string> Station;  // import: the receiving station
  std::vector<std::string> Stations;   // export: only these stations' receptions
  std::string From;                    // export: full inclusive bounds, empty for none
  std::string To;
  std::optional<std::string> CsvPath;  // "-" is standard output
  std::optional<std::string> HexPath;
  bool DecimalComma = false;
  bool Quiet = false;
  std::vector<std::string> Logs;
  std::chrono::seconds PassGap{10 * 60};   // passes, digest
  std::optional<std::int64_t> PassNumber;  // digest: none for the latest
  int HistoryPasses = 10;                  // digest
  std::string Format = "text";             // passes, digest: text, markdown or json
  std::optional<std::string> LimitsPath;   // digest, alarms: these limits instead of the archive's
  std::optional<std::string> SetLimits;    // limits: the file to keep in the archive
  bool ClearLimits = false;                // limits: keep none
  std::optional<std::string> AckChannel;   // ack: the channel's caption or column name
  std::optional<std::string> AckAt;        // ack: when the alarm began, "YYYY-MM-DD hh:mm:ss"
  std::optional<std::string> AckBy;        // ack: who acknowledges (default: the login name)
  std::string Listen = "127.0.0.1:8080";  // serve: HOST:PORT, loopback unless told
  std::optional<std::string> TokensPath;  // serve: the stations' tokens, or an open inbox
  std::optional<std::string> WebRoot;     // serve: the page's files, or the default
};

using cli::UsageError;

std::variant<ArchiveOptions, UsageError> ParseArchiveOptions(const std::vector<std::string>& args);

extern const char* const kArchiveUsage;

}  // namespace kw::archive
