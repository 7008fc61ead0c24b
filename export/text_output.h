#pragma once
// Where an export writes its text: a file that appears only once it has been
// written completely (written under a temporary name in the same folder, then
// renamed over the old one, so a failed export leaves an earlier file of that
// name intact), standard output, or a string.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kw {

class TextOutput {
 public:
  // Opens a temporary file beside `path` (beside the file a symbolic link
  // names); a device or pipe is written directly. Check Failed() afterwards.
  static TextOutput ToFile(std::string path);
  static TextOutput ToStdout();
  // Appends to `text` instead of a file (for measurements and checks).
  static TextOutput ToString(std::string& text);

  TextOutput(TextOutput&& other) noexcept;
  TextOutput& operator=(TextOutput&&) = delete;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();  // a file never committed is removed

  // Room for `count` characters, valid until the next call; Advance(end)
  // keeps what was written up to `end`.
  char* Reserve(std::size_t count);
  void Advance(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  void Append(std::string_view text);
  void AppendLineEnd() { Append("\r\n"); }

  // Writes what is buffered, closes, and puts the file in place. False on any
  // failure so far; ErrorText() then says why.
  bool Commit();

  bool Failed() const { return error_ != 0; }
  const std::string& Path() const { return path_; }
  std::string ErrorText() const;

 private:
  TextOutput() = default;
  void Flush();
  void Fail(int error);
  void WriteBehind(std::size_t count);

  std::string path_;
  std::string tempPath_;
  std::string renameTarget_;
  std::FILE* file_ = nullptr;
  std::string* memory_ = nullptr;
  bool ownsFile_ = false;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::int64_t written_ = 0;  // bytes handed to the file so far
  std::int64_t dropped_ = 0;  // of those, dropped from the page cache
};

}  // namespace kw
