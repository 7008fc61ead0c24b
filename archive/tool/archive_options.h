#pragma once
// The command line of kittiwake-archive.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kw::archive {

enum class Command { Import, Export, Stats };

struct ArchiveOptions {
  Command command = Command::Stats;
  std::string db;  // as given to --db, or the default
  std::chrono::milliseconds lockWait{10'000};
  std::optional<std::string> station;  // import: the receiving station
  std::vector<std::string> stations;   // export: only these stations' receptions
  std::string from;                    // export: full inclusive bounds, empty for none
  std::string to;
  std::optional<std::string> csvPath;  // "-" is standard output
  std::optional<std::string> hexPath;
  bool decimalComma = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> logs;
};

struct UsageError {
  std::string message;
};

std::variant<ArchiveOptions, UsageError> ParseArchiveOptions(const std::vector<std::string>& args);

extern const char* const kArchiveUsage;

}  // namespace kw::archive
