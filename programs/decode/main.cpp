/*
 * Runs kittiwake-decode through RunMain: it parses the options, then takes exactly one path, in
 * this order of precedence: describing a job, receiving live, or decoding logs.
 */
#include <iostream>
#include <string>

#include "decode_job.h"
#include "decode_options.h"
#include "describe_job.h"
#include "live_job.h"
#include "program_main.h"

int main(int argc, char** argv) {
  using namespace kw::cli;
  // The live options' help text follows the decode help text, so --help shows both.
  const std::string usage = std::string(kUsage) + kLiveUsage;
  return RunMain(argc, argv, {"kittiwake-decode", usage}, [](const std::vector<std::string>& args) -> Outcome {
    auto parsed = ParseDecodeOptions(args);
    if (auto* mistake = std::get_if<UsageError>(&parsed)) {
      return std::move(*mistake);
    }
    const auto& options = std::get<DecodeOptions>(parsed);
    if (options.Describe) {
      return WriteDescription(*options.Describe, options.LimitsPath, std::cout, std::cerr);
    }
    if (options.Live.Active()) {
      return RunLive(options, std::cerr);
    }
    return RunDecode(options, std::cout, std::cerr);
  });
}
