#pragma once
// A TCP server on 127.0.0.1 that a test feeds by hand: it accepts one
// client at a time and sends what the test tells it to, in the pieces the
// test chooses.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace kw::live::testing {

class LoopbackServer {
 public:
  LoopbackServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;  // any free port: other tests run at the same time
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackServer() {
    CloseClient();
    if (listen_ >= 0) {
      ::close(listen_);
    }
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const { return port_; }

  // Waits for the client to connect; false after `timeoutMs`.
  bool Accept(int timeoutMs = 10000) {
    CloseClient();
    pollfd pfd{listen_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) {
      return false;
    }
    client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }

  void Send(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t sent = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) {
        throw std::runtime_error("send failed");
      }
      done += static_cast<std::size_t>(sent);
    }
  }

  void CloseClient() {
    if (client_ >= 0) {
      ::close(client_);
      client_ = -1;
    }
  }

  // Stops listening: the next connection attempt is refused.
  void StopListening() {
    ::close(listen_);
    listen_ = -1;
  }

 private:
  int listen_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace kw::live::testing
