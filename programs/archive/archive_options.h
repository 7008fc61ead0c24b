#pragma once
// The command line of kittiwake-archive.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "usage_error.h"

namespace kw::archive {

enum class Command { Import, Export, Stats, Serve };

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
  std::string Listen = "127.0.0.1:8080";  // serve: HOST:PORT, loopback unless told
  std::optional<std::string> TokensPath;  // serve: the stations' tokens, or an open inbox
  std::optional<std::string> WebRoot;     // serve: the page's files, or the default
};

using cli::UsageError;

std::variant<ArchiveOptions, UsageError> ParseArchiveOptions(const std::vector<std::string>& args);

extern const char* const kArchiveUsage;

}  // namespace kw::archive
