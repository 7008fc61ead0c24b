#pragma once
// The buffered writer every export writes its text through: into a file
// that appears only once complete (see file_replacement.h), into standard
// output, or into a string. Text is gathered in a large buffer and handed
// on in big pieces; Flush() hands it on at once, for a reader that waits
// for each line.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "export_result.h"
#include "file_replacement.h"
#include "write_behind.h"

namespace kw {

class TextOutput {
 public:
  // Check Failed() before a long export: an output that cannot be created
  // is better reported before hours of decoding than after.
  static TextOutput ToFile(std::string path);
  static TextOutput ToStdout();
  // Appends to `text` instead of a file (for measurements and checks).
  static TextOutput ToString(std::string& text);
  // Hands each full buffer, and what Flush() finds, to `deliver`, for a
  // network peer that takes the text as it comes. Whatever `deliver`
  // throws leaves the writer that called, so a peer gone stops the work.
  static TextOutput ToFunction(std::function<void(std::string_view)> deliver);

  TextOutput(TextOutput&&) = default;
  TextOutput& operator=(TextOutput&&) = default;
  ~TextOutput() = default;  // an output never committed leaves no file

  // Room for `count` characters, valid until the next call; Advance(end)
  // keeps what was written up to `end`.
  char* Reserve(std::size_t count);
  void Advance(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  void Append(std::string_view text);
  void AppendLineEnd() { Append("\r\n"); }
  void Flush();

  // Writes what is buffered and puts the file in place.
  ExportResult Commit();

  bool Failed() const { return static_cast<bool>(result_.Error); }
  const ExportResult& Result() const { return result_; }

 private:
  TextOutput() = default;
  void WriteOut(const char* data, std::size_t size);

  ExportResult result_;
  FileReplacement file_;
  int fd_ = -1;  // where the bytes go: the file's descriptor, or 1
  std::string* memory_ = nullptr;
  std::function<void(std::string_view)> deliver_;
  WriteBehind writeBehind_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kw
