#include "export_result.h"

namespace kw {

std::string OutputName(const ExportResult& result) {
  return result.Kind == OutputKind::StandardOutput ? std::string("standard output") : result.Path;
}

std::string ExportMessage(const ExportResult& result) {
  if (result.Path.empty()) {
    return "no input file";
  }
  if (!result.Error) {
    return OutputName(result) + " has been written";
  }
  return OutputName(result) + " could not be written: " + result.Error.message();
}

}  // namespace kw
