#include "text_output.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace kw {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kMemoryBufferSize = std::size_t{64} << 10;

std::string TempNameBeside(const std::string& path, std::uint64_t salt) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = path + ".tmp-";
  for (int i = 0; i < 12; ++i) {
    name.push_back(kHex[salt & 15]);
    salt >>= 4;
  }
  return name;
}

}  // namespace

TextOutput TextOutput::ToFile(std::string path) {
  TextOutput out;
  out.path_ = std::move(path);
  out.ownsFile_ = true;
  out.buffer_ = std::make_unique<char[]>(kBufferSize);
  out.capacity_ = kBufferSize;

  std::error_code ec;
  const auto status = std::filesystem::status(out.path_, ec);
  if (std::filesystem::is_directory(status)) {
    out.Fail(EISDIR);
    return out;
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written as it
    // is: renaming a file over it would replace the device node itself.
    errno = 0;
    out.file_ = std::fopen(out.path_.c_str(), "wb");
    if (out.file_ == nullptr) {
      out.Fail(errno != 0 ? errno : EIO);
    }
    return out;
  }
  // Through a symbolic link, the file it names is the one replaced.
  std::string target = out.path_;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(out.path_, ec))) {
    const auto resolved = std::filesystem::weakly_canonical(out.path_, ec);
    if (!ec) {
      target = resolved.string();
    }
  }
  out.renameTarget_ = target;
  std::random_device entropy;
  std::mt19937_64 salt(entropy());
  for (int attempt = 0; attempt < 16 && out.file_ == nullptr; ++attempt) {
    out.tempPath_ = TempNameBeside(target, salt());
    errno = 0;
    // "x": never write through a name that already exists.
    out.file_ = std::fopen(out.tempPath_.c_str(), "wbx");
    if (out.file_ == nullptr && errno != EEXIST) {
      break;
    }
  }
  if (out.file_ == nullptr) {
    out.Fail(errno != 0 ? errno : EIO);
    out.tempPath_.clear();
  } else {
    std::setvbuf(out.file_, nullptr, _IONBF, 0);
  }
  return out;
}

TextOutput TextOutput::ToStdout() {
  TextOutput out;
  out.path_ = "standard output";
  out.file_ = stdout;
  out.buffer_ = std::make_unique<char[]>(kBufferSize);
  out.capacity_ = kBufferSize;
  return out;
}

TextOutput TextOutput::ToString(std::string& text) {
  TextOutput out;
  out.path_ = "memory";
  out.memory_ = &text;
  out.buffer_ = std::make_unique<char[]>(kMemoryBufferSize);
  out.capacity_ = kMemoryBufferSize;
  return out;
}

TextOutput::TextOutput(TextOutput&& other) noexcept
    : path_(std::move(other.path_)),
      tempPath_(std::move(other.tempPath_)),
      renameTarget_(std::move(other.renameTarget_)),
      file_(other.file_),
      memory_(other.memory_),
      ownsFile_(other.ownsFile_),
      error_(other.error_),
      buffer_(std::move(other.buffer_)),
      used_(other.used_),
      capacity_(other.capacity_) {
  other.file_ = nullptr;
  other.tempPath_.clear();
}

TextOutput::~TextOutput() {
  if (ownsFile_ && file_ != nullptr) {
    std::fclose(file_);
  }
  if (!tempPath_.empty()) {
    std::remove(tempPath_.c_str());
  }
}

void TextOutput::Fail(int error) {
  if (error_ == 0) {
    error_ = error;
  }
}

void TextOutput::Flush() {
  if (memory_ != nullptr) {
    memory_->append(buffer_.get(), used_);
  } else if (used_ > 0 && file_ != nullptr && error_ == 0) {
    errno = 0;
    if (std::fwrite(buffer_.get(), 1, used_, file_) != used_) {
      Fail(errno != 0 ? errno : EIO);
    }
    WriteBehind(used_);
  }
  used_ = 0;
}

// An export of a large log writes gigabytes. Left to itself the kernel lets
// them pile up as dirty page cache and then stalls the writer while it
// catches up; starting the write-back of each piece at once and dropping it
// from the cache a few megabytes later keeps the pace steady and the
// system's memory free. Advice only: a failure here changes nothing.
void TextOutput::WriteBehind(std::size_t count) {
#if defined(__linux__)
  if (tempPath_.empty()) {
    return;  // only files this export creates, not devices or pipes
  }
  constexpr off_t kLag = off_t{8} << 20;
  const int fd = fileno(file_);
  const off_t start = written_;
  written_ += static_cast<off_t>(count);
  sync_file_range(fd, start, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
  if (written_ - dropped_ > 2 * kLag) {
    const off_t upTo = written_ - kLag;
    sync_file_range(fd, dropped_, upTo - dropped_,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    posix_fadvise(fd, dropped_, upTo - dropped_, POSIX_FADV_DONTNEED);
    dropped_ = upTo;
  }
#else
  static_cast<void>(count);
#endif
}

char* TextOutput::Reserve(std::size_t count) {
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
  if (text.size() > capacity_) {
    Flush();
    if (memory_ != nullptr) {
      memory_->append(text);
    } else if (file_ != nullptr && error_ == 0) {
      errno = 0;
      if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        Fail(errno != 0 ? errno : EIO);
      }
    }
    return;
  }
  char* out = Reserve(text.size());
  std::memcpy(out, text.data(), text.size());
  used_ += text.size();
}

bool TextOutput::Commit() {
  Flush();
  if (file_ != nullptr) {
    errno = 0;
    if (std::fflush(file_) != 0) {
      Fail(errno != 0 ? errno : EIO);
    }
    if (ownsFile_) {
      errno = 0;
      if (std::fclose(file_) != 0) {
        Fail(errno != 0 ? errno : EIO);
      }
      file_ = nullptr;
    }
  }
  if (!ownsFile_ || Failed() || tempPath_.empty()) {
    return !Failed();
  }
  std::error_code ec;
  std::filesystem::rename(tempPath_, renameTarget_, ec);
  if (ec) {
    Fail(ec.value());
    return false;
  }
  tempPath_.clear();
  return true;
}

std::string TextOutput::ErrorText() const {
  return error_ == 0 ? std::string() : std::generic_category().message(error_);
}

}  // namespace kw
