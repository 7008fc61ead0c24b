#include "byte_source.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "unique_fd.h"

namespace kw::live {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// errno is taken before anything else can change it.
Problem OpenFailed(const ByteSource& source) {
  const int error = errno;
  return Problem::System(source.Name(), Action::Open, error);
}

// Waits until `fd` is ready for `events` or the stop signal is raised.
// Returns 1 when ready, 0 when stopped, -1 on timeout, or sets `error`.
int WaitReady(int fd, short events, const StopSignal& stop, int timeoutMs, std::error_code& error) {
  pollfd pfds[2] = {{fd, events, 0}, {stop.Fd(), POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(pfds, 2, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) {
        if (stop.Raised()) {
          return 0;
        }
        continue;
      }
      error = LastError();
      return -1;
    }
    if (ready == 0) {
      return -1;
    }
    if (pfds[1].revents != 0 || stop.Raised()) {
      return 0;
    }
    return 1;
  }
}

// Reads what is there once the descriptor is readable; shared by every
// source, as all of them are plain descriptors underneath.
ReadOutcome ReadFd(const ByteSource& source, int fd, std::span<std::uint8_t> into, const StopSignal& stop) {
  ReadOutcome outcome;
  for (;;) {
    std::error_code error;
    const int ready = WaitReady(fd, POLLIN, stop, -1, error);
    if (ready == 0) {
      outcome.What = ReadOutcome::Kind::Stopped;
      return outcome;
    }
    if (ready < 0) {
      outcome.What = ReadOutcome::Kind::Failed;
      outcome.Failure = {source.Name(), Action::Read, error, {}};
      return outcome;
    }
    const ssize_t got = ::read(fd, into.data(), into.size());
    if (got > 0) {
      outcome.Count = static_cast<std::size_t>(got);
      return outcome;
    }
    if (got == 0) {
      outcome.What = ReadOutcome::Kind::Ended;
      return outcome;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
      continue;
    }
    error = LastError();
    outcome.What = ReadOutcome::Kind::Failed;
    outcome.Failure = {source.Name(), Action::Read, error, {}};
    return outcome;
  }
}

class TcpSource final : public ByteSource {
 public:
  TcpSource(std::string host, std::uint16_t port, int timeoutMs, TcpKeepalive keepalive)
      : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs), keepalive_(keepalive) {}

  std::string Name() const override {
    const bool v6 = host_.find(':') != std::string::npos;
    return (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
  }
  bool Reconnects() const override { return true; }

  Problem Open(const StopSignal& stop) override {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    const int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
      return rc == EAI_SYSTEM ? OpenFailed(*this) : Problem::Said(Name(), Action::Open, ::gai_strerror(rc));
    }
    std::error_code error = std::make_error_code(std::errc::host_unreachable);
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
      error = TryConnect(*ai, stop);
      if (!error || error == std::errc::operation_canceled) {
        break;
      }
    }
    ::freeaddrinfo(found);
    return error ? Problem{Name(), Action::Open, error, {}} : Problem{};
  }

  ReadOutcome Read(std::span<std::uint8_t> into, const StopSignal& stop) override {
    return ReadFd(*this, socket_.Get(), into, stop);
  }

  void Close() override { socket_.Reset(); }

 private:
  std::error_code TryConnect(const addrinfo& ai, const StopSignal& stop) {
    UniqueFd sock(::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (sock.Get() < 0) {
      return LastError();
    }
    if (::connect(sock.Get(), ai.ai_addr, ai.ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        return LastError();
      }
      std::error_code error;
      const int ready = WaitReady(sock.Get(), POLLOUT, stop, timeoutMs_, error);
      if (ready == 0) {
        return std::make_error_code(std::errc::operation_canceled);
      }
      if (ready < 0) {
        return error ? error : std::make_error_code(std::errc::timed_out);
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      if (::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        return LastError();
      }
      if (soError != 0) {
        return {soError, std::generic_category()};
      }
    }
    // A beacon is one small write; waiting to fill a segment only adds delay.
    const int one = 1;
    ::setsockopt(sock.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    KeepAlive(sock.Get());
    socket_.Reset(sock.Release());
    return {};
  }

  // A kernel that refuses one of these still gives a working link, only one
  // that notices a vanished peer later; that is no reason to refuse to
  // receive.
  void KeepAlive(int fd) const {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &keepalive_.IdleSeconds, sizeof keepalive_.IdleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &keepalive_.IntervalSeconds, sizeof keepalive_.IntervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &keepalive_.Probes, sizeof keepalive_.Probes);
    const auto userTimeout = static_cast<unsigned>(keepalive_.UserTimeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  }

  std::string host_;
  std::uint16_t port_;
  int timeoutMs_;
  TcpKeepalive keepalive_;
  UniqueFd socket_;
};

struct BaudEntry {
  int Baud;
  speed_t Speed;
};

constexpr BaudEntry kBauds[] = {
    {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600},
};

class SerialSource final : public ByteSource {
 public:
  SerialSource(std::string device, int baud) : device_(std::move(device)), baud_(baud) {}

  std::string Name() const override { return device_; }
  bool Reconnects() const override { return true; }

  Problem Open(const StopSignal& /*stop*/) override {
    Close();
    speed_t speed = 0;
    bool known = false;
    for (const BaudEntry& entry : kBauds) {
      if (entry.Baud == baud_) {
        speed = entry.Speed;
        known = true;
      }
    }
    if (!known) {
      return Problem::Said(Name(), Action::Open, "unsupported baud rate " + std::to_string(baud_));
    }
    // O_NONBLOCK: opening must not wait for a modem's carrier line.
    UniqueFd fd(::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
      return OpenFailed(*this);
    }
    termios tio{};
    if (::tcgetattr(fd.Get(), &tio) != 0) {
      return OpenFailed(*this);  // not a terminal (ENOTTY): a plain file is no serial port
    }
    // KISS is binary: no echo, no line editing, no CR/LF translation, no
    // XON/XOFF (0x11/0x13 are data), 8 data bits, no parity, one stop bit.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | PARENB);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd.Get(), TCSANOW, &tio) != 0) {
      return OpenFailed(*this);
    }
    fd_.Reset(fd.Release());
    return {};
  }

  // A terminal reads 0 bytes when the device hung up (a USB adapter pulled
  // out); the link treats that as a lost connection like any other.
  ReadOutcome Read(std::span<std::uint8_t> into, const StopSignal& stop) override {
    return ReadFd(*this, fd_.Get(), into, stop);
  }

  void Close() override { fd_.Reset(); }

 private:
  std::string device_;
  int baud_;
  UniqueFd fd_;
};

class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  bool Reconnects() const override { return false; }
  Problem Open(const StopSignal& /*stop*/) override { return {}; }
  ReadOutcome Read(std::span<std::uint8_t> into, const StopSignal& stop) override {
    return ReadFd(*this, fd_, into, stop);
  }
  void Close() override {}

 private:
  int fd_;
  std::string name_;
};

}  // namespace

bool IsSupportedBaud(int baud) {
  for (const BaudEntry& entry : kBauds) {
    if (entry.Baud == baud) {
      return true;
    }
  }
  return false;
}

std::unique_ptr<ByteSource> MakeTcpSource(std::string host, std::uint16_t port, int connectTimeoutMs,
                                          TcpKeepalive keepalive) {
  return std::make_unique<TcpSource>(std::move(host), port, connectTimeoutMs, keepalive);
}

std::unique_ptr<ByteSource> MakeSerialSource(std::string device, int baud) {
  return std::make_unique<SerialSource>(std::move(device), baud);
}

std::unique_ptr<ByteSource> MakeDescriptorSource(int fd, std::string name) {
  return std::make_unique<DescriptorSource>(fd, std::move(name));
}

}  // namespace kw::live
