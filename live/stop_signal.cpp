/*
 * A pipe per signal: Raise sets the flag and writes a byte, WaitFor polls the read end, and Take
 * clears the flag and empties the pipe.
 */
#include "stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kw::live {

StopSignal::StopSignal() {
  int fds[2];
  // Non-blocking, so a write to a full pipe returns at once inside a signal handler, and Take's
  // read loop ends once the pipe is drained.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
}

StopSignal::~StopSignal() {
  ::close(readFd_);
  ::close(writeFd_);
}

void StopSignal::Raise() noexcept {
  raised_.store(true, std::memory_order_relaxed);
  const int saved = errno;
  const char byte = 1;
  // Nothing is ever read from the pipe, so one byte keeps it readable; a full
  // pipe (EAGAIN) is as good.
  [[maybe_unused]] const ssize_t written = ::write(writeFd_, &byte, 1);
  errno = saved;
}

bool StopSignal::Take() noexcept {
  const bool was = raised_.exchange(false, std::memory_order_relaxed);
  const int saved = errno;
  char bytes[64];
  while (::read(readFd_, bytes, sizeof bytes) > 0) {
  }
  errno = saved;
  return was;
}

bool StopSignal::WaitFor(int milliseconds) const {
  pollfd pfd{readFd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&pfd, 1, milliseconds);
    // An interrupted poll is retried; any other failure falls back to the flag alone.
    if (ready >= 0 || errno != EINTR) {
      return Raised() || ready > 0;
    }
  }
}

}  // namespace kw::live
