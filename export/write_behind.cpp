#include "write_behind.h"

#include <fcntl.h>

namespace kw {
namespace {

constexpr std::int64_t kLag = std::int64_t{8} << 20;

// The one place that knows the system's calls: start writing [from, from +
// count) back now; wait for [dropFrom, dropTo) to be on the disk and forget
// it from the cache.
void PushOut(int fd, std::int64_t from, std::int64_t count, std::int64_t dropFrom, std::int64_t dropTo) {
#if defined(__linux__)
  sync_file_range(fd, from, count, SYNC_FILE_RANGE_WRITE);
  if (dropTo > dropFrom) {
    sync_file_range(fd, dropFrom, dropTo - dropFrom,
                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    posix_fadvise(fd, dropFrom, dropTo - dropFrom, POSIX_FADV_DONTNEED);
  }
#else
  static_cast<void>(fd);
  static_cast<void>(from);
  static_cast<void>(count);
  static_cast<void>(dropFrom);
  static_cast<void>(dropTo);
#endif
}

}  // namespace

void WriteBehind::Written(int fd, std::size_t count) {
  const std::int64_t from = written_;
  written_ += static_cast<std::int64_t>(count);
  std::int64_t dropTo = dropped_;
  if (written_ - dropped_ > 2 * kLag) {
    dropTo = written_ - kLag;
  }
  PushOut(fd, from, static_cast<std::int64_t>(count), dropped_, dropTo);
  dropped_ = dropTo;
}

}  // namespace kw
