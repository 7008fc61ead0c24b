/*
 * Turns one export's outcome into a message: an empty path means there was no input, no error
 * means written, and otherwise the output's name with its write error described.
 */
#include "export_result.h"

#include "problem.h"

namespace kw {

std::string OutputName(const ExportResult& result) {
  return result.Kind == OutputKind::StandardOutput ? std::string("standard output") : result.Path;
}

std::string ExportMessage(const ExportResult& result) {
  if (result.Path.empty()) {
    return Describe(Problem::Said({}, Action::None, "no input file"));
  }
  if (!result.Error) {
    return OutputName(result) + " has been written";
  }
  return Describe({OutputName(result), Action::Write, result.Error, {}});
}

}  // namespace kw
