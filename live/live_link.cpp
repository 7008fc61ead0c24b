#include "live_link.h"

#include <poll.h>

#include <array>
#include <cerrno>

#include "problem_reason.h"

namespace kw::live {
namespace {

// The pause before the next attempt; true when the stop signal ended it. A
// raised `retryNow` ends it early and is taken back.
bool Pause(const StopSignal& stop, StopSignal* retryNow, int milliseconds) {
  if (retryNow == nullptr) {
    return stop.WaitFor(milliseconds);
  }
  std::array<pollfd, 2> fds{{{stop.Fd(), POLLIN, 0}, {retryNow->Fd(), POLLIN, 0}}};
  for (;;) {
    const int ready = ::poll(fds.data(), fds.size(), milliseconds);
    if (ready >= 0 || errno != EINTR) {
      break;
    }
  }
  if (stop.Raised()) {
    return true;
  }
  retryNow->Take();
  return false;
}

}  // namespace

Problem RunLink(ByteSource& source, LinkEvents& events, const StopSignal& stop, LinkTiming timing,
                StopSignal* retryNow) {
  ReconnectPauses pauses;
  // Large enough that a fast local server fills few reads per beacon batch,
  // small enough to live on the stack of any thread.
  std::array<std::uint8_t, 16384> buffer{};
  const std::string name = source.Name();
  while (!stop.Raised()) {
    Problem opened = source.Open(stop);
    if (stop.Raised()) {
      break;
    }
    if (!opened.Ok()) {
      const std::string openError = ReasonOf(opened);
      if (!source.Reconnects()) {
        events.CouldNotConnect(name, openError, 0);
        return opened;
      }
      const int pause = pauses.Next();
      events.CouldNotConnect(name, openError, pause);
      if (Pause(stop, retryNow, pause * timing.MillisecondsPerSecond)) {
        break;
      }
      continue;
    }
    events.Connected(name);
    if (retryNow != nullptr) {
      retryNow->Take();  // asked for while connecting: it is answered
    }
    bool delivered = false;
    for (;;) {
      const ReadOutcome outcome = source.Read(buffer, stop);
      if (outcome.What == ReadOutcome::Kind::Bytes) {
        if (!delivered) {
          delivered = true;
          pauses.Restart();
        }
        events.Received({buffer.data(), outcome.Count}, std::chrono::system_clock::now());
        continue;
      }
      source.Close();
      if (outcome.What == ReadOutcome::Kind::Stopped) {
        return {};
      }
      const std::string reason = outcome.What == ReadOutcome::Kind::Ended ? std::string("closed by the other side")
                                                                          : ReasonOf(outcome.Failure);
      if (!source.Reconnects()) {
        events.ConnectionLost(name, outcome.What == ReadOutcome::Kind::Ended ? "end of input" : reason, 0);
        return outcome.What == ReadOutcome::Kind::Ended ? Problem{} : outcome.Failure;
      }
      const int pause = pauses.Next();
      events.ConnectionLost(name, reason, pause);
      if (Pause(stop, retryNow, pause * timing.MillisecondsPerSecond)) {
        return {};
      }
      break;
    }
  }
  source.Close();
  return {};
}

}  // namespace kw::live
