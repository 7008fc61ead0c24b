#pragma once
// Where live bytes come from: a TNC's KISS TCP port, a serial port, or a
// descriptor such as standard input. A source is opened, read until it ends
// or fails, closed, and (when it Reconnects) opened again by the link.
// Every wait also watches the StopSignal, so stopping never waits on the
// network or the device.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "problem.h"
#include "stop_signal.h"

namespace kw::live {

struct ReadOutcome {
  enum class Kind : std::uint8_t {
    Bytes,    // `count` bytes were read
    Ended,    // the peer closed the connection, or end of file
    Failed,   // `Failure` says why
    Stopped,  // the stop signal was raised
  };
  Kind What = Kind::Bytes;
  std::size_t Count = 0;
  Problem Failure;  // the source could not be read, and why
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // "127.0.0.1:8001", "/dev/ttyUSB0", "standard input": what the status
  // line names.
  virtual std::string Name() const = 0;
  // False for a source whose end is the end of the session (standard input).
  virtual bool Reconnects() const = 0;
  // Ok() on success, otherwise why it could not be opened ("Connection
  // refused"), with Name() as its subject. Stopping while opening gives a
  // Problem too; the caller tells the two apart by the stop signal.
  virtual Problem Open(const StopSignal& stop) = 0;
  virtual ReadOutcome Read(std::span<std::uint8_t> into, const StopSignal& stop) = 0;
  virtual void Close() = 0;
};

// How a TCP link notices a peer that vanished without closing (a pulled
// cable, a TNC host switched off): the kernel's own keepalive waits over two
// hours, and a receiver reading a silent socket would wait as long. A TNC
// between passes is silent too, but its host's kernel answers the probes,
// so only a dead link ends. With these, 20 s of silence, then 4 probes 5 s
// apart: a dead link is found in about 40 s and tried again.
struct TcpKeepalive {
  int IdleSeconds = 20;     // silence before the first probe
  int IntervalSeconds = 5;  // between unanswered probes
  int Probes = 4;           // unanswered probes that end the connection
  // Data left unacknowledged this long ends the connection too; the same
  // span as the probes', so that either way gives up at the same time.
  int UserTimeoutMs = 40000;
};

// KISS over TCP. `host` is a name or a numeric address.
std::unique_ptr<ByteSource> MakeTcpSource(std::string host, std::uint16_t port, int connectTimeoutMs = 10000,
                                          TcpKeepalive keepalive = {});
// KISS over a serial port, raw 8N1 at `baud`, set up with termios.
std::unique_ptr<ByteSource> MakeSerialSource(std::string device, int baud);
// An open descriptor, not owned (standard input).
std::unique_ptr<ByteSource> MakeDescriptorSource(int fd, std::string name);

// The serial speeds termios knows; false for any other number.
bool IsSupportedBaud(int baud);

}  // namespace kw::live
