#pragma once
// SIGINT and SIGTERM as a request to stop: blocked in every thread and
// taken by one waiting thread, which calls back in plain thread context
// where a server may be told to stop. Constructed before any other thread
// starts, so that the threads made later inherit the blocked mask and the
// default action (ending the process mid-write) never runs.

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace kw::server {

class ShutdownSignals {
 public:
  ShutdownSignals();
  // Stops the waiting thread; the signals stay blocked for the process's
  // remaining moments, so one arriving during the shutdown is not fatal.
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  // Calls `stop` once, from the waiting thread, when either signal comes.
  void OnSignal(std::function<void()> stop);
  // Ends the waiting thread; `stop` is not called after this returns, so
  // what it refers to may go.
  void Finish();

 private:
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::thread waiter_;
};

}  // namespace kw::server
