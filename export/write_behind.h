#pragma once
// Keeping a long export from flooding the page cache.
//
// An export of a large log writes gigabytes. Left to itself the kernel lets
// them pile up as dirty pages and then stalls the writer while it catches
// up; starting the write-back of each piece at once and dropping it from the
// cache a few megabytes later keeps the pace steady and the system's memory
// free. Advice only: where the system has no such calls, nothing happens.

#include <cstddef>
#include <cstdint>

namespace kw {

class WriteBehind {
 public:
  // `count` more bytes have just been written to the end of file `fd`.
  void Written(int fd, std::size_t count);

 private:
  std::int64_t written_ = 0;  // bytes handed to the file so far
  std::int64_t dropped_ = 0;  // of those, dropped from the page cache
};

}  // namespace kw
