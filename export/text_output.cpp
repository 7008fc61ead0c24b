/*
 * Sends text through one buffer to one destination, chosen by the factory that built the writer: a
 * file through FileReplacement, descriptor 1, a string, or a function. Append and Reserve/Advance
 * gather text in the buffer; when it would overflow, Flush hands it to WriteOut, which tries
 * deliver_, then memory_, then the descriptor. After the first write error, nothing more goes to
 * the descriptor, and that error stays in the result. Commit flushes, then either puts the file in
 * place or, after a failure, drops the temporary file.
 */
#include "text_output.h"

#include <unistd.h>

#include <cstring>

#include "write_all.h"

namespace kw {
namespace {

// Destinations with a descriptor get 1 MiB; the string and function destinations get 64 KiB.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kMemoryBufferSize = std::size_t{64} << 10;

}  // namespace

TextOutput TextOutput::ToFile(std::string path) {
  TextOutput out;
  out.file_ = FileReplacement::Open(path);
  // An open error is copied into result_ here, so Failed() is already true before the first write.
  out.result_ = {std::move(path), out.file_.InPlace() ? OutputKind::InPlace : OutputKind::File, out.file_.Error()};
  out.fd_ = out.file_.Descriptor();
  out.buffer_ = std::make_unique<char[]>(kBufferSize);
  out.capacity_ = kBufferSize;
  return out;
}

TextOutput TextOutput::ToStdout() {
  TextOutput out;
  out.result_ = {"-", OutputKind::StandardOutput, {}};
  out.fd_ = STDOUT_FILENO;
  out.buffer_ = std::make_unique<char[]>(kBufferSize);
  out.capacity_ = kBufferSize;
  return out;
}

TextOutput TextOutput::ToString(std::string& text) {
  TextOutput out;
  out.result_ = {"memory", OutputKind::Memory, {}};
  out.memory_ = &text;
  out.buffer_ = std::make_unique<char[]>(kMemoryBufferSize);
  out.capacity_ = kMemoryBufferSize;
  return out;
}

TextOutput TextOutput::ToFunction(std::function<void(std::string_view)> deliver) {
  TextOutput out;
  out.result_ = {"memory", OutputKind::Memory, {}};
  out.deliver_ = std::move(deliver);
  out.buffer_ = std::make_unique<char[]>(kMemoryBufferSize);
  out.capacity_ = kMemoryBufferSize;
  return out;
}

void TextOutput::WriteOut(const char* data, std::size_t size) {
  if (deliver_) {
    if (size > 0) {
      deliver_(std::string_view(data, size));
    }
    return;
  }
  if (memory_ != nullptr) {
    memory_->append(data, size);
    return;
  }
  if (Failed() || fd_ < 0) {
    return;  // the first error is the one reported; nothing more is written
  }
  if (const std::error_code error = WriteAll(fd_, data, size)) {
    result_.Error = error;
    return;
  }
  if (result_.Kind == OutputKind::File) {
    writeBehind_.Written(fd_, size);  // only files this export creates, not devices or pipes
  }
}

void TextOutput::Flush() {
  // Emptied first: text a deliverer refused by throwing is not offered again.
  const std::size_t used = used_;
  used_ = 0;
  WriteOut(buffer_.get(), used);
}

char* TextOutput::Reserve(std::size_t count) {
  // A request larger than the whole buffer flushes, then swaps in a buffer of exactly `count`
  // bytes, which stays for later calls: Reserve(2 MiB) on a 1 MiB buffer leaves a 2 MiB buffer.
  if (used_ + count > capacity_) {
    Flush();
    if (count > capacity_) {
      buffer_ = std::make_unique<char[]>(count);
      capacity_ = count;
    }
  }
  return buffer_.get() + used_;
}

void TextOutput::Append(std::string_view text) {
  // Text longer than the whole buffer skips it; flushing first keeps earlier text ahead of it.
  if (text.size() > capacity_) {
    Flush();
    WriteOut(text.data(), text.size());
    return;
  }
  char* out = Reserve(text.size());
  std::memcpy(out, text.data(), text.size());
  used_ += text.size();
}

// A failed file never has Commit called on its replacement, so the result keeps the first write
// error rather than a later one.
ExportResult TextOutput::Commit() {
  Flush();
  if (result_.Kind == OutputKind::File || result_.Kind == OutputKind::InPlace) {
    if (Failed()) {
      file_ = FileReplacement();  // drops the temporary file, keeps the earlier one
    } else {
      result_.Error = file_.Commit();
    }
  }
  return result_;
}

}  // namespace kw
