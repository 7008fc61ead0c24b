/*
 * The shared entry point of the programs: it prepares the descriptors and signal cleanup, and
 * answers --help or --version before the body runs. It then maps the body's Outcome, or an escaped
 * exception, to an exit status, saying usage errors and exceptions on standard error.
 */
#include "program_main.h"

#include <exception>
#include <iostream>
#include <new>

#include "kw_version.h"
#include "standard_descriptors.h"
#include "temporary_file.h"

namespace kw::cli {
namespace {

enum class Asked { Nothing, Help, Version };

// This scan runs before any option parsing, so "--help" wins even next to an unknown option;
// whichever of the two comes first before "--" is answered.
Asked HelpOrVersion(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") {
      break;
    }
    if (arg == "--help" || arg == "-h") {
      return Asked::Help;
    }
    if (arg == "--version") {
      return Asked::Version;
    }
  }
  return Asked::Nothing;
}

}  // namespace

int RunMain(int argc, char** argv, const ProgramText& program, const ProgramBody& body) {
  EnsureStandardDescriptors();
  RemoveTemporariesOnFatalSignals();
  std::ios::sync_with_stdio(false);
  // argv[0] is left out; the body sees only the arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    switch (HelpOrVersion(args)) {
      case Asked::Help:
        std::cout << program.Usage << std::flush;
        return static_cast<int>(ExitStatus::Success);
      case Asked::Version:
        std::cout << program.Name << " " KW_VERSION "\n" << std::flush;
        return static_cast<int>(ExitStatus::Success);
      case Asked::Nothing:
        break;
    }
    const Outcome outcome = body(args);
    if (const auto* usage = std::get_if<UsageError>(&outcome)) {
      std::cerr << program.Name << ": " << usage->Message << "\nTry '" << program.Name << " --help'.\n";
      return static_cast<int>(ExitStatus::Usage);
    }
    return static_cast<int>(std::get<ExitStatus>(outcome));
  } catch (const std::bad_alloc&) {
    std::cerr << program.Name << ": out of memory\n";
  } catch (const std::exception& error) {
    std::cerr << program.Name << ": " << error.what() << '\n';
  }
  // Reached only from the catch blocks.
  return static_cast<int>(ExitStatus::Failure);
}

}  // namespace kw::cli
