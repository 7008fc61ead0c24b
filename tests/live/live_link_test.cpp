// The reconnecting link over real sockets and a real pseudo-terminal.

#include "live_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "byte_source.h"
#include "loopback_server.h"

namespace kw::live {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Collects what the link reports, for the test thread to wait on.
class EventLog final : public LinkEvents {
 public:
  void Connected(std::string_view source) override { Add("connected " + std::string(source)); }
  void Received(std::span<const std::uint8_t> bytes, std::chrono::system_clock::time_point) override {
    std::lock_guard lock(mutex_);
    bytes_.append(bytes.begin(), bytes.end());
    changed_.notify_all();
  }
  void ConnectionLost(std::string_view, std::string_view reason, int retry) override {
    Add("lost: " + std::string(reason) + ", retry " + std::to_string(retry));
  }
  void CouldNotConnect(std::string_view, std::string_view reason, int retry) override {
    Add("refused: " + std::string(reason) + ", retry " + std::to_string(retry));
  }

  bool WaitForBytes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return bytes_.size() >= count; });
  }
  bool WaitForEvents(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
  }
  std::string Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  std::vector<std::string> events_;
};

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs a link on a thread of its own, as the window does, and stops it at
// the end of the test.
struct RunningLink {
  RunningLink(std::unique_ptr<ByteSource> s, LinkTiming timing = {20}) : Source(std::move(s)) {
    Thread = std::thread([this, timing] { RunLink(*Source, Log, Stop, timing, &RetryNow); });
  }
  ~RunningLink() {
    Stop.Raise();
    Thread.join();
  }
  std::unique_ptr<ByteSource> Source;
  EventLog Log;
  StopSignal Stop;
  StopSignal RetryNow;
  std::thread Thread;
};

TEST(ReconnectPauses, DoubleFromOneSecondUpToThirty) {
  ReconnectPauses pauses;
  std::vector<int> seen;
  seen.reserve(8);
  for (int i = 0; i < 8; ++i) {
    seen.push_back(pauses.Next());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30}));
  pauses.Restart();
  EXPECT_EQ(pauses.Next(), 1);
}

TEST(TcpLink, DeliversEveryByteHoweverTheServerSplitsThem) {
  LoopbackServer server;
  RunningLink link(MakeTcpSource("127.0.0.1", server.Port()));
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(link.Log.WaitForEvents(1));
  EXPECT_EQ(link.Log.Events()[0], "connected 127.0.0.1:" + std::to_string(server.Port()));

  std::string expected;
  for (const char c : std::string("one byte at a time")) {
    server.Send(AsBytes(std::string(1, c)));
    expected += c;
  }
  const std::string many(100000, 'x');  // several frames' worth in one send
  server.Send(AsBytes(many));
  expected += many;
  ASSERT_TRUE(link.Log.WaitForBytes(expected.size()));
  EXPECT_EQ(link.Log.Bytes(), expected);
}

TEST(TcpLink, ReconnectsAfterTheServerDropsTheConnection) {
  LoopbackServer server;
  RunningLink link(MakeTcpSource("127.0.0.1", server.Port()));
  ASSERT_TRUE(server.Accept());
  server.Send(AsBytes("before"));
  ASSERT_TRUE(link.Log.WaitForBytes(6));
  server.CloseClient();
  ASSERT_TRUE(server.Accept());  // the link came back by itself
  server.Send(AsBytes("after"));
  ASSERT_TRUE(link.Log.WaitForBytes(11));
  EXPECT_EQ(link.Log.Bytes(), "beforeafter");
  const auto events = link.Log.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "lost: closed by the other side, retry 1");
  EXPECT_EQ(events[2].substr(0, 9), "connected");
}

TEST(TcpLink, PausesGrowWhileTheServerRefuses) {
  std::uint16_t port = 0;
  {
    LoopbackServer gone;  // a port that nothing listens on any more
    port = gone.Port();
  }
  RunningLink link(MakeTcpSource("127.0.0.1", port), LinkTiming{5});
  ASSERT_TRUE(link.Log.WaitForEvents(4));
  const auto events = link.Log.Events();
  EXPECT_EQ(events[0], "refused: Connection refused, retry 1");
  EXPECT_EQ(events[1], "refused: Connection refused, retry 2");
  EXPECT_EQ(events[2], "refused: Connection refused, retry 4");
  EXPECT_EQ(events[3], "refused: Connection refused, retry 8");
}

// "Reconnect now": a pause of what would be 1000 s ends at once, each time
// it is asked for; asked for while connected, it skips no later pause.
TEST(TcpLink, RetryNowEndsThePauseAtOnce) {
  std::uint16_t port = 0;
  {
    LoopbackServer gone;
    port = gone.Port();
  }
  RunningLink link(MakeTcpSource("127.0.0.1", port), LinkTiming{1000000});
  ASSERT_TRUE(link.Log.WaitForEvents(1));
  for (std::size_t attempt = 2; attempt <= 3; ++attempt) {
    link.RetryNow.Raise();
    ASSERT_TRUE(link.Log.WaitForEvents(attempt));
  }
  std::this_thread::sleep_for(100ms);
  const auto events = link.Log.Events();
  ASSERT_EQ(events.size(), 3u);  // each request answered once
  EXPECT_EQ(events[2], "refused: Connection refused, retry 4");
}

TEST(TcpLink, StopsAtOnceWhileAServerSaysNothing) {
  LoopbackServer server;
  auto link = std::make_unique<RunningLink>(MakeTcpSource("127.0.0.1", server.Port()));
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(link->Log.WaitForEvents(1));
  // The server never sends; stopping must not wait for it.
  const auto start = std::chrono::steady_clock::now();
  link.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(TcpLink, StopsWhileWaitingToReconnect) {
  LoopbackServer server;
  auto link = std::make_unique<RunningLink>(MakeTcpSource("127.0.0.1", server.Port()), LinkTiming{1000});
  ASSERT_TRUE(server.Accept());
  server.StopListening();
  server.CloseClient();
  ASSERT_TRUE(link->Log.WaitForEvents(2));  // lost, pause of 1 s begins
  const auto start = std::chrono::steady_clock::now();
  link.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(TcpLink, NamesAnUnknownHost) {
  RunningLink link(MakeTcpSource("no-such-host.invalid", 8001), LinkTiming{5});
  ASSERT_TRUE(link.Log.WaitForEvents(1));
  const std::string event = link.Log.Events()[0];
  EXPECT_EQ(event.substr(0, 9), "refused: ");
  EXPECT_NE(event.find("retry 1"), std::string::npos);
}

// The descriptor of this process's socket connected to 127.0.0.1:`port`:
// the source's own socket, found without a hook into it.
std::optional<int> SocketConnectedTo(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port && ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK) {
      return fd;
    }
  }
  return std::nullopt;
}

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &len), 0) << std::strerror(errno);
  return value;
}

TEST(TcpLink, AsksTheKernelToNoticeAVanishedPeerWithinAMinute) {
  LoopbackServer server;
  auto source = MakeTcpSource("127.0.0.1", server.Port());
  StopSignal stop;
  ASSERT_TRUE(source->Open(stop).Ok());
  const auto fd = SocketConnectedTo(server.Port());
  ASSERT_TRUE(fd.has_value());
  EXPECT_NE(IntOption(*fd, SOL_SOCKET, SO_KEEPALIVE), 0);
  const int idle = IntOption(*fd, IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = IntOption(*fd, IPPROTO_TCP, TCP_KEEPINTVL);
  const int probes = IntOption(*fd, IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(idle, 0);
  EXPECT_GT(interval, 0);
  EXPECT_GT(probes, 0);
  EXPECT_LE(idle + interval * probes, 60) << idle << " s, then " << probes << " probes " << interval << " s apart";
  // Unacknowledged data gives up as soon, yet not on a link that is merely
  // slow for a moment.
  const int userTimeoutMs = IntOption(*fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
  EXPECT_GE(userTimeoutMs, 10000);
  EXPECT_LE(userTimeoutMs, 60000);
  source->Close();
}

bool SetLoopback(bool up) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    done = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(s);
  return done;
}

// Runs in a child process with a network of its own, whose loopback is
// taken down under a connected link: from then on the peer neither answers
// nor closes, as a host that vanished. Exit status 0 when the link noticed
// and connected again, kSkip when no private network can be had, 1 with the
// reason on `report` otherwise.
constexpr int kSkip = 77;

[[noreturn]] void VanishedPeerChild(int report) {
  const auto fail = [report](const std::string& why, int status = 1) {
    [[maybe_unused]] const ssize_t n = ::write(report, why.data(), why.size());
    ::_exit(status);
  };
  // A user namespace gives an unprivileged user a network of its own; root
  // in a container may be refused one and have the right to the network
  // alone.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWNET) != 0) {
    fail(std::string("no private network: ") + std::strerror(errno), kSkip);
  }
  if (!SetLoopback(true)) {
    fail(std::string("loopback cannot be brought up: ") + std::strerror(errno), kSkip);
  }
  LoopbackServer server;
  // The same options as a real link, at a pace a test can wait for.
  RunningLink link(MakeTcpSource("127.0.0.1", server.Port(), 10000, TcpKeepalive{1, 1, 2, 3000}));
  if (!server.Accept() || !link.Log.WaitForEvents(1)) {
    fail("no connection");
  }
  if (!SetLoopback(false)) {
    fail(std::string("loopback cannot be taken down: ") + std::strerror(errno), kSkip);
  }
  if (!link.Log.WaitForEvents(2)) {
    fail("a vanished peer was not noticed within 10 s");
  }
  const std::string lost = link.Log.Events()[1];
  if (lost.rfind("lost: ", 0) != 0) {
    fail("after the loss: " + lost);
  }
  SetLoopback(true);
  if (!server.Accept()) {
    fail("no new connection after " + lost);
  }
  ::_exit(0);
}

TEST(TcpLink, NoticesAPeerThatVanishedWithoutClosingAndConnectsAgain) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    VanishedPeerChild(pipeFds[1]);
  }
  ::close(pipeFds[1]);
  // Without keepalive the child would wait for hours: it is ended here.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  pid_t done = 0;
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  std::string why(512, '\0');
  const ssize_t got = ::read(pipeFds[0], why.data(), why.size());
  why.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  ::close(pipeFds[0]);
  ASSERT_NE(done, 0) << "the link still waits on a vanished peer after 30 s";
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kSkip) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << why;
}

// A pseudo-terminal pair stands in for the serial port: the test writes
// into the master side as a TNC would into the cable.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    device_ = ::ptsname(master_);
  }
  ~PseudoTerminal() { ::close(master_); }
  const std::string& Device() const { return device_; }
  void Write(std::span<const std::uint8_t> bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  std::string device_;
};

TEST(SerialLink, ReadsBinaryBytesUnchangedFromATerminal) {
  PseudoTerminal pty;
  RunningLink link(MakeSerialSource(pty.Device(), 9600));
  ASSERT_TRUE(link.Log.WaitForEvents(1));
  EXPECT_EQ(link.Log.Events()[0], "connected " + pty.Device());
  // Bytes a terminal in its default mode would eat or change: CR, LF, the
  // flow-control characters, interrupt and end-of-file, and 8-bit values.
  const std::vector<std::uint8_t> binary = {0xC0, 0x00, '\r', '\n', 0x11, 0x13, 0x03,
                                            0x04, 0x7F, 0xDB, 0xDC, 0xFF, 0xC0};
  pty.Write(binary);
  ASSERT_TRUE(link.Log.WaitForBytes(binary.size()));
  EXPECT_EQ(link.Log.Bytes(), std::string(binary.begin(), binary.end()));
}

TEST(SerialLink, ReportsADeviceThatIsMissingOrNoTerminal) {
  {
    RunningLink link(MakeSerialSource("/dev/no-such-tty", 9600), LinkTiming{5});
    ASSERT_TRUE(link.Log.WaitForEvents(1));
    EXPECT_EQ(link.Log.Events()[0], "refused: No such file or directory, retry 1");
  }
  {
    RunningLink link(MakeSerialSource("/dev/null", 9600), LinkTiming{5});
    ASSERT_TRUE(link.Log.WaitForEvents(1));
    EXPECT_EQ(link.Log.Events()[0], "refused: Inappropriate ioctl for device, retry 1");
  }
  EXPECT_TRUE(IsSupportedBaud(9600));
  EXPECT_FALSE(IsSupportedBaud(9601));
}

TEST(DescriptorLink, EndsWithItsInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EventLog log;
  StopSignal stop;
  auto source = MakeDescriptorSource(fds[0], "standard input");
  std::thread writer([&] {
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ::close(fds[1]);
  });
  RunLink(*source, log, stop);  // returns by itself at the end of the pipe
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(log.Bytes(), "abc");
  EXPECT_EQ(log.Events().back(), "lost: end of input, retry 0");
}

TEST(DescriptorLink, EndsWithAProblemWhenItsInputCannotBeRead) {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // opens, but read() fails
  ASSERT_GE(dir, 0);
  EventLog log;
  StopSignal stop;
  auto source = MakeDescriptorSource(dir, "standard input");
  const Problem problem = RunLink(*source, log, stop);
  ::close(dir);
  EXPECT_EQ(Describe(problem), "standard input could not be read: Is a directory");
  EXPECT_EQ(log.Events().back(), "lost: Is a directory, retry 0");
}

}  // namespace
}  // namespace kw::live
