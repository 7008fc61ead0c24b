#include "shutdown_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace kw::server {

ShutdownSignals::ShutdownSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  if (const int error = pthread_sigmask(SIG_BLOCK, &set_, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
  // A peer that hangs up mid-answer must cost that answer, not the process.
  std::signal(SIGPIPE, SIG_IGN);
}

ShutdownSignals::~ShutdownSignals() { Finish(); }

void ShutdownSignals::Finish() {
  done_.store(true);
  if (waiter_.joinable()) {
    waiter_.join();
  }
}

void ShutdownSignals::OnSignal(std::function<void()> stop) {
  waiter_ = std::thread([this, stop = std::move(stop)] {
    // A short timeout rather than a wake-up signal of our own: the thread
    // must also end when the server stopped for another reason.
    const timespec tick{0, 200'000'000};
    while (!done_.load()) {
      if (sigtimedwait(&set_, nullptr, &tick) > 0) {
        stop();
        return;
      }
    }
  });
}

}  // namespace kw::server
