#pragma once
// What became of one export. The window's status line and the command
// line's messages are both worded from it, so the two never drift apart and
// nobody has to recognise an output by the text of its name.

#include <cstdint>
#include <string>
#include <system_error>

namespace kw {

enum class OutputKind : std::uint8_t {
  File,            // put in place whole by renaming a finished temporary file
  InPlace,         // written as it goes: a device, a pipe, an open descriptor
  StandardOutput,  // the program's own standard output ("-")
  Memory,          // a string, for checks and measurements
};

struct ExportResult {
  std::string Path;  // as the caller named it; empty when there was no input to export
  OutputKind Kind = OutputKind::File;
  std::error_code Error;

  bool Ok() const { return !Path.empty() && !Error; }

  static ExportResult NoInput() {
    return {{}, OutputKind::File, std::make_error_code(std::errc::no_such_file_or_directory)};
  }
};

// "standard output" for "-", otherwise the path.
std::string OutputName(const ExportResult& result);

// "PATH has been written", "PATH could not be written: REASON", or
// "no input file" when there was nothing to export from.
std::string ExportMessage(const ExportResult& result);

}  // namespace kw
