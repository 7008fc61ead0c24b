#include "write_all.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kw {
namespace {

// Takes the last `written` bytes back off a regular file. Only when they
// are still its end: bytes another program appended after them (O_APPEND
// writers share a file) are not ours to cut.
void TakeBack(int fd, std::size_t written) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return;
  }
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0 || status.st_size != end || static_cast<std::size_t>(end) < written) {
    return;
  }
  const off_t start = end - static_cast<off_t>(written);
  // The offset goes back too, or a descriptor without O_APPEND would leave a
  // hole of zeros before the next write.
  if (::ftruncate(fd, start) == 0) {
    ::lseek(fd, start, SEEK_SET);
  }
}

}  // namespace

std::error_code WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, p, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {errno, std::generic_category()};
    }
    p += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code WriteWhole(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, p + done, size - done);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      if (done > 0) {
        TakeBack(fd, done);
      }
      return {error, std::generic_category()};
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace kw
