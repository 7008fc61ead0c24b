/*
 * Entry point of kittiwake-archive. RunMain gets the program name, the help text and a callback
 * that parses the arguments. The callback returns a UsageError as the outcome, or the exit status
 * of the command, which writes to standard output and error.
 */
#include <iostream>

#include "archive_command.h"
#include "archive_options.h"
#include "program_main.h"

int main(int argc, char** argv) {
  using namespace kw::archive;
  return kw::cli::RunMain(argc, argv, {"kittiwake-archive", kArchiveUsage},
                          [](const std::vector<std::string>& args) -> kw::cli::Outcome {
                            auto parsed = ParseArchiveOptions(args);
                            if (auto* usage = std::get_if<UsageError>(&parsed)) {
                              return std::move(*usage);
                            }
                            return RunArchive(std::get<ArchiveOptions>(parsed), std::cout, std::cerr);
                          });
}
