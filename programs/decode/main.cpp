#include <iostream>
#include <string>
#include <vector>

#include "decode_job.h"
#include "decode_options.h"
#include "kw_version.h"
#include "live_job.h"
#include "standard_descriptors.h"
#include "temporary_file.h"

int main(int argc, char** argv) {
  using namespace kw::cli;
  kw::EnsureStandardDescriptors();
  kw::RemoveTemporariesOnFatalSignals();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = ParseDecodeOptions(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    std::cerr << "kittiwake-decode: " << usage->Message << "\nTry 'kittiwake-decode --help'.\n";
    return static_cast<int>(ExitStatus::Usage);
  }
  const auto& options = std::get<DecodeOptions>(parsed);
  if (options.Help) {
    std::cout << kUsage << kLiveUsage;
    return 0;
  }
  if (options.Version) {
    std::cout << "kittiwake-decode " KW_VERSION "\n";
    return 0;
  }
  if (options.Live.Active()) {
    return static_cast<int>(RunLive(options, std::cerr));
  }
  return static_cast<int>(RunDecode(options, std::cout, std::cerr));
}
