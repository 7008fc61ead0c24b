#include <iostream>
#include <string>
#include <vector>

#include "archive_command.h"
#include "archive_options.h"
#include "kw_version.h"
#include "standard_descriptors.h"
#include "temporary_file.h"

int main(int argc, char** argv) {
  using namespace kw::archive;
  kw::EnsureStandardDescriptors();
  kw::RemoveTemporariesOnFatalSignals();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = ParseArchiveOptions(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    std::cerr << "kittiwake-archive: " << usage->Message << "\nTry 'kittiwake-archive --help'.\n";
    return static_cast<int>(ExitStatus::Usage);
  }
  const auto& options = std::get<ArchiveOptions>(parsed);
  if (options.Help) {
    std::cout << kArchiveUsage;
    return 0;
  }
  if (options.Version) {
    std::cout << "kittiwake-archive " KW_VERSION "\n";
    return 0;
  }
  return static_cast<int>(RunArchive(options, std::cout, std::cerr));
}
