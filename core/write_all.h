#pragma once
// Writing every byte to a descriptor: write() may take less than it was
// given (a pipe, a signal), and EINTR is no failure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <system_error>

namespace kw {

// Writes all `size` bytes at `data` to `fd`. Empty on success; otherwise the
// system's reason, and an unknown part of the bytes may have been written.
std::error_code WriteAll(int fd, const void* data, std::size_t size);

inline std::error_code WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }
inline std::error_code WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

}  // namespace kw
