#pragma once
// Keeps a byte source connected and hands on what it reads. A source that
// fails to open or loses its connection is tried again after a pause that
// doubles from 1 s up to 30 s; a connection that delivered bytes starts the
// pauses from 1 s again. Runs on whichever thread calls Run (the command
// line's main thread, the window's receiving thread) until the source ends
// for good or the stop signal is raised.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "problem.h"
#include "stop_signal.h"

namespace kw::live {

class ReconnectPauses {
 public:
  static constexpr int kFirstSeconds = 1;
  static constexpr int kLastSeconds = 30;

  // The pause before the next attempt: 1, 2, 4, 8, 16, 30, 30, ...
  int Next() {
    const int pause = next_;
    next_ = next_ >= kLastSeconds / 2 ? kLastSeconds : next_ * 2;
    return pause;
  }
  void Restart() { next_ = kFirstSeconds; }

 private:
  int next_ = kFirstSeconds;
};

class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void Connected(std::string_view source) = 0;
  // Bytes as read, with the time they arrived.
  virtual void Received(std::span<const std::uint8_t> bytes, std::chrono::system_clock::time_point arrival) = 0;
  // The connection ended or failed mid-stream; whatever frame was open is
  // incomplete. `retrySeconds` is 0 when the source is not tried again.
  virtual void ConnectionLost(std::string_view source, std::string_view reason, int retrySeconds) = 0;
  virtual void CouldNotConnect(std::string_view source, std::string_view reason, int retrySeconds) = 0;
};

// Pauses are counted in milliseconds per second so that tests can run the
// reconnect logic at a fraction of real time.
struct LinkTiming {
  int MillisecondsPerSecond = 1000;
};

// Returns when the source ended for good (a source that does not reconnect
// reached its end or failed) or the stop signal was raised: Ok(), or why a
// source that does not reconnect could not be opened or read.
// Raising `retryNow` (taken back by the link) ends a pause before the next
// attempt at once: the user knows the TNC is back.
Problem RunLink(ByteSource& source, LinkEvents& events, const StopSignal& stop, LinkTiming timing = {},
                StopSignal* retryNow = nullptr);

}  // namespace kw::live
