#pragma once
// Writing every byte to a descriptor: write() may take less than it was
// given (a pipe, a signal, a full disk), and EINTR is no failure.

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

// Writes all `size` bytes at `data` to `fd`, or none of them where `fd` is a
// regular file: a write that fails part-way (a full disk, a file size limit)
// is cut back off the file, so that a reader meets whole lines and whole
// frames only and the next write starts where this one did. Empty on
// success; otherwise the system's reason. A pipe or a device cannot take
// bytes back: there a failure may still have written a part.
std::error_code WriteWhole(int fd, const void* data, std::size_t size);

inline std::error_code WriteWhole(int fd, std::string_view bytes) { return WriteWhole(fd, bytes.data(), bytes.size()); }
inline std::error_code WriteWhole(int fd, std::span<const std::uint8_t> bytes) {
  return WriteWhole(fd, bytes.data(), bytes.size());
}

}  // namespace kw
