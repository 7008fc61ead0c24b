#include "write_all.h"

#include <unistd.h>

#include <cerrno>

namespace kw {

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

}  // namespace kw
