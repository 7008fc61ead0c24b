#pragma once
// A way to wake a thread that waits in poll() on a socket or a serial port:
// a pipe whose read end every wait polls beside its own descriptor. Raise()
// only writes one byte, so a signal handler may call it.

#include <atomic>

namespace kw::live {

class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Async-signal-safe; raising twice is harmless.
  void Raise() noexcept;
  bool Raised() const noexcept { return raised_.load(std::memory_order_relaxed); }
  // Readable once raised, and stays readable.
  int Fd() const noexcept { return readFd_; }

  // Waits up to `milliseconds` (negative: without limit) for the signal.
  // True when raised.
  bool WaitFor(int milliseconds) const;

  // Lowers the signal again, so that it can be raised anew (a request that
  // is answered once, such as "reconnect now"); true when it was raised.
  bool Take() noexcept;

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  std::atomic<bool> raised_{false};
};

}  // namespace kw::live
