// Frame submission against a real HTTP server (tests/live/sids_server.py)
// on 127.0.0.1, started by the test.

#include "frame_submitter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_post.h"
#include "submit_queue.h"

namespace kw::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SidsServer {
 public:
  explicit SidsServer(std::vector<std::string> options = {}) {
    int out[2];
    if (::pipe(out) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {"python3", KW_LIVE_TEST_DIR "/sids_server.py"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start python3");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    const std::string port = NextLine(10000);
    url_ = "http://127.0.0.1:" + port + "/api/telemetry/";
  }
  ~SidsServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }

  const std::string& Url() const { return url_; }

  // The next request the server accepted, or empty after `timeoutMs`.
  std::string NextLine(int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd pfd{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
        return {};
      }
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) {
        return {};
      }
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string url_;
};

class FrameSubmitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kw-submit-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  SubmitConfig Config(const std::string& url) {
    SubmitConfig config;
    config.Url = url;
    config.NoradId = "99999";
    config.Callsign = "KW1ABC";
    config.Latitude = 52.0116;
    config.Longitude = -4.357;
    config.QueueFile = folder_ / "submit.queue";
    config.MillisecondsPerSecond = 10;
    config.TimeoutMs = 2000;
    return config;
  }

  FrameSubmitter::Report Collect() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      reports_.push_back(text);
    };
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  static std::chrono::system_clock::time_point At(int second) {
    // 2025-12-13 02:23:00 UTC plus `second`.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1765592580 + second));
  }

  fs::path folder_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

const std::vector<std::uint8_t> kFrame = {0x86, 0xA2, 0x40, 0xC0, 0xDB, 0x00, 0x0A, 0xFF};

TEST_F(FrameSubmitterTest, PostsEachFrameAsAFormWithEveryFieldEncoded) {
  SidsServer server;
  SubmitConfig config = Config(server.Url());
  config.Callsign = "KW1ABC&x=1 /";  // a field must never spill into the next
  config.Azimuth = 123.45;
  FrameSubmitter submitter(config, Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  submitter.Submit(At(0), kFrame);
  submitter.Submit(At(1) + 250ms, std::vector<std::uint8_t>{0x01});
  EXPECT_EQ(server.NextLine(),
            "/api/telemetry/ application/x-www-form-urlencoded noradID=99999&source=KW1ABC%26x%3D1%20%2F"
            "&timestamp=2025-12-13T02%3A23%3A00.000Z&frame=86A240C0DB000AFF&locator=longLat"
            "&longitude=4.3570W&latitude=52.0116N&azimuth=123.5");
  EXPECT_EQ(server.NextLine(),
            "/api/telemetry/ application/x-www-form-urlencoded noradID=99999&source=KW1ABC%26x%3D1%20%2F"
            "&timestamp=2025-12-13T02%3A23%3A01.250Z&frame=01&locator=longLat"
            "&longitude=4.3570W&latitude=52.0116N&azimuth=123.5");
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  EXPECT_EQ(submitter.Stats().Sent, 2u);
  EXPECT_EQ(fs::file_size(config.QueueFile), 0u);  // emptied once everything went
}

TEST_F(FrameSubmitterTest, RetriesWhileTheServerFailsAndKeepsTheOrder) {
  SidsServer server({"--fail", "3"});
  FrameSubmitter submitter(Config(server.Url()), Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  for (int i = 0; i < 3; ++i) {
    submitter.Submit(At(i), std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)});
  }
  for (const char* frame : {"frame=00&", "frame=01&", "frame=02&"}) {
    EXPECT_NE(server.NextLine().find(frame), std::string::npos) << frame;
  }
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  const auto reports = Reports();
  ASSERT_GE(reports.size(), 4u);
  EXPECT_NE(reports[0].find("the server answered 503 Service Unavailable"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find("; trying again in 1 s"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("trying again in 2 s"), std::string::npos);
  EXPECT_NE(reports[2].find("trying again in 4 s"), std::string::npos);
  EXPECT_NE(reports[3].find("again"), std::string::npos);  // "frames are reaching ... again"
}

TEST_F(FrameSubmitterTest, DropsAFrameTheServerRefusesForGood) {
  SidsServer server({"--reject", "1"});
  FrameSubmitter submitter(Config(server.Url()), Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  submitter.Submit(At(0), std::vector<std::uint8_t>{0xAA});
  submitter.Submit(At(1), std::vector<std::uint8_t>{0xBB});
  EXPECT_NE(server.NextLine().find("frame=BB&"), std::string::npos);
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  EXPECT_EQ(submitter.Stats().Rejected, 1u);
  EXPECT_EQ(submitter.Stats().Sent, 1u);
}

TEST_F(FrameSubmitterTest, KeepsTheQueueAcrossARestartWhenNoServerAnswers) {
  std::string deadUrl;
  {
    SidsServer gone;  // its port is free again once it has ended
    deadUrl = gone.Url();
  }
  const SubmitConfig config = Config(deadUrl);
  {
    FrameSubmitter submitter(config, Collect());
    ASSERT_TRUE(submitter.Start().Ok());
    submitter.Submit(At(0), std::vector<std::uint8_t>{0x11});
    submitter.Submit(At(1), std::vector<std::uint8_t>{0x22});
    EXPECT_FALSE(submitter.WaitUntilSent(200ms));
    EXPECT_EQ(submitter.Stats().Waiting, 2u);
  }  // the program ends with both frames unsent
  SidsServer server;
  SubmitConfig later = config;
  later.Url = server.Url();
  FrameSubmitter submitter(later, Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  EXPECT_NE(server.NextLine().find("frame=11&"), std::string::npos);
  EXPECT_NE(server.NextLine().find("frame=22&"), std::string::npos);
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  EXPECT_EQ(Reports().back(), "2 frames from an earlier session are waiting to be submitted");
}

TEST_F(FrameSubmitterTest, NeitherSubmitNorStopWaitsForAServerThatHangs) {
  SidsServer server({"--silent"});
  SubmitConfig config = Config(server.Url());
  config.TimeoutMs = 60000;
  const auto start = std::chrono::steady_clock::now();
  {
    FrameSubmitter submitter(config, Collect());
    ASSERT_TRUE(submitter.Start().Ok());
    for (int i = 0; i < 1000; ++i) {
      submitter.Submit(At(i), kFrame);
    }
    std::this_thread::sleep_for(200ms);  // the first POST is in flight now
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // All 1000 are still queued for the next run.
  std::ifstream queue(config.QueueFile);
  int lines = 0;
  for (std::string line; std::getline(queue, line);) {
    lines += ParseQueueLine(line) ? 1 : 0;
  }
  EXPECT_EQ(lines, 1000);
}

TEST_F(FrameSubmitterTest, ASecondProgramCannotSendTheSameQueue) {
  SidsServer server;
  FrameSubmitter first(Config(server.Url()), Collect());
  ASSERT_TRUE(first.Start().Ok());
  FrameSubmitter second(Config(server.Url()), Collect());
  EXPECT_NE(Describe(second.Start()).find("in use by another program"), std::string::npos);
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::size_t CountContaining(const std::vector<std::string>& reports, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(), [&](const std::string& report) {
    return report.find(text) != std::string::npos;
  }));
}

// A redirect, a refusal of the station or a server fault is no fault of the
// frame: it waits, and the user is told once what to put right.
TEST_F(FrameSubmitterTest, KeepsFramesWhenTheAnswerBlamesTheUrlTheStationOrTheServer) {
  struct Case {
    const char* Status;
    const char* Said;
    const char* Fix;
  };
  for (const Case& c : {
           Case{"301", "the server answered 301 Moved Permanently",
                "the server answered 301 Moved Permanently: check the submission URL (the server points to "
                "https://moved.example.org/api/telemetry/)"},
           Case{"401", "the server answered 401 Unauthorized", "check the user name, password or key"},
           Case{"403", "the server answered 403 Forbidden", "check the user name, password or key"},
           Case{"404", "the server answered 404 Not Found", "check the submission URL"},
           Case{"500", "the server answered 500 Internal Server Error", "the fault is the server's"},
       }) {
    SCOPED_TRACE(c.Status);
    reports_.clear();
    fs::remove_all(folder_);
    SidsServer server({"--answers", std::string(c.Status) + "," + c.Status + "," + c.Status});
    FrameSubmitter submitter(Config(server.Url()), Collect());
    ASSERT_TRUE(submitter.Start().Ok());
    submitter.Submit(At(0), std::vector<std::uint8_t>{0x01});
    submitter.Submit(At(1), std::vector<std::uint8_t>{0x02});
    EXPECT_NE(server.NextLine().find("frame=01&"), std::string::npos);
    EXPECT_NE(server.NextLine().find("frame=02&"), std::string::npos);
    ASSERT_TRUE(submitter.WaitUntilSent(5s));
    EXPECT_EQ(submitter.Stats().Sent, 2u);
    EXPECT_EQ(submitter.Stats().Rejected, 0u);
    const auto reports = Reports();
    EXPECT_EQ(CountContaining(reports, c.Said), 3u);  // one per attempt
    EXPECT_EQ(CountContaining(reports, c.Fix), 1u);   // the advice once
    EXPECT_EQ(CountContaining(reports, "SECRET"), 0u);
  }
}

TEST_F(FrameSubmitterTest, DropsOnlyFramesTheServerCondemnsAndSaysSoOnce) {
  for (const char* status : {"400", "413", "422"}) {
    SCOPED_TRACE(status);
    reports_.clear();
    fs::remove_all(folder_);
    SidsServer server({"--answers", std::string(status) + "," + status});
    FrameSubmitter submitter(Config(server.Url()), Collect());
    ASSERT_TRUE(submitter.Start().Ok());
    for (std::uint8_t i = 1; i <= 3; ++i) {
      submitter.Submit(At(i), std::vector<std::uint8_t>{i});
    }
    EXPECT_NE(server.NextLine().find("frame=03&"), std::string::npos);
    ASSERT_TRUE(submitter.WaitUntilSent(5s));
    EXPECT_EQ(submitter.Stats().Rejected, 2u);
    EXPECT_EQ(submitter.Stats().Sent, 1u);
    EXPECT_EQ(CountContaining(Reports(), "the server answered " + std::string(status)), 1u);
  }
}

// The running session sends to the URL as given, query and all; only what
// is shown leaves the query out.
TEST_F(FrameSubmitterTest, SendsWithTheQueryButNeverShowsIt) {
  SidsServer server({"--answers", "404"});
  FrameSubmitter submitter(Config(server.Url() + "?key=TOKEN42"), Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  submitter.Submit(At(0), kFrame);
  EXPECT_EQ(server.NextLine().rfind("/api/telemetry/?key=TOKEN42 ", 0), 0u);
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  const auto reports = Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(CountContaining(reports, "TOKEN42"), 0u);
}

// The station's token goes with every frame, from a file only its owner may
// read, and is never shown; a file that cannot keep it secret, or whose
// token could add to the request's header, is refused before anything goes.
TEST_F(FrameSubmitterTest, SendsTheTokenFromAFileOnlyItsOwnerMayRead) {
  fs::create_directories(folder_);
  const fs::path file = folder_ / "token";
  const auto token = [&file](const std::string& text, fs::perms mode) {
    WriteAll(file, text);
    fs::permissions(file, mode);
  };
  SidsServer server({"--token", "S3cr3t-42"});
  SubmitConfig config = Config(server.Url());
  config.TokenFile = file;
  token("S3cr3t-42\r\n", fs::perms::owner_read | fs::perms::owner_write);
  {
    FrameSubmitter submitter(config, Collect());
    ASSERT_TRUE(submitter.Start().Ok());
    submitter.Submit(At(0), kFrame);
    EXPECT_NE(server.NextLine().find("frame=86A240C0DB000AFF"), std::string::npos);
    ASSERT_TRUE(submitter.WaitUntilSent(5s));
  }
  EXPECT_EQ(CountContaining(Reports(), "S3cr3t"), 0u);

  const struct {
    std::string Text;
    fs::perms Mode;
    std::string Said;
  } refused[] = {
      {"S3cr3t-42\n", fs::perms::owner_read | fs::perms::group_read, "may be read by others"},
      {"S3cr3t-42\n", fs::perms::owner_read | fs::perms::others_read, "may be read by others"},
      {"\n", fs::perms::owner_read, "holds no token"},
      {"", fs::perms::owner_read, "holds no token"},
      {"S3cr3t 42\n", fs::perms::owner_read, "holds a token with a blank"},
      {"S3cr3t\rX-Other: 1\n", fs::perms::owner_read, "holds a token with a blank"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Text);
    token(c.Text, c.Mode);
    FrameSubmitter submitter(config, Collect());
    const std::string said = Describe(submitter.Start());
    EXPECT_NE(said.find("token file " + file.string()), std::string::npos) << said;
    EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    EXPECT_EQ(said.find("S3cr3t"), std::string::npos) << said;
  }
  fs::remove(file);
  FrameSubmitter missing(config, Collect());
  EXPECT_EQ(Describe(missing.Start()), "token file " + file.string() + " could not be read: No such file or directory");
}

// A table, a log or a binary file named as the queue is neither sent nor cut.
TEST_F(FrameSubmitterTest, RefusesAFileThatIsNotAQueueAndLeavesItAsItWas) {
  for (const std::string& text : {
           std::string("time;Beacon Valid;Voltage\n2026-12-13 02:23:52;1;7.2\n"),
           std::string("Dec 13 02:23:52 station kittiwake: receiving\nsecond line\n"),
           std::string("2026-12-13T02:23:52.123Z 86A240\nnot a frame line\n"),
           std::string("2026-12-13T02:23:52.123Z 86A240\n2026-12-13T02:23:53.000Z 86A2 4\n"),
           std::string("# some other program's file\n2026-12-13T02:23:52.123Z 86A240\n"),
           std::string("\xC0\x00\x86\xA2\x40\xC0", 6),
           std::string("2026-12-13T02:23:52.123Z 86A240\na last line; cut"),
       }) {
    SCOPED_TRACE(text);
    const fs::path file = folder_ / "submit.queue";
    WriteAll(file, text);
    FrameSubmitter submitter(Config("http://127.0.0.1:1/"), Collect());
    EXPECT_NE(Describe(submitter.Start()).find("is not a kittiwake submission queue"), std::string::npos);
    submitter.Submit(At(0), kFrame);
    EXPECT_EQ(ReadAll(file), text);
  }
}

// Queues written before the queue had a first line of its own are on disk.
TEST_F(FrameSubmitterTest, SendsAQueueOfTheEarlierFormAndCutsOnlyItsUnfinishedLine) {
  const SubmitConfig config = Config("");
  WriteAll(config.QueueFile, "2026-12-13T02:23:52.123Z 11\n2026-12-13T02:23:53.000Z 22\n2026-12-13T02:2");
  SidsServer server;
  SubmitConfig later = config;
  later.Url = server.Url();
  FrameSubmitter submitter(later, Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  EXPECT_NE(server.NextLine().find("timestamp=2026-12-13T02%3A23%3A52.123Z&frame=11&"), std::string::npos);
  EXPECT_NE(server.NextLine().find("frame=22&"), std::string::npos);
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  EXPECT_EQ(submitter.Stats().Sent, 2u);
  EXPECT_EQ(fs::file_size(config.QueueFile), 0u);
  EXPECT_EQ(server.NextLine(300), "");
}

TEST_F(FrameSubmitterTest, SkipsADamagedLineWithOneMessageInsteadOfPostingIt) {
  const SubmitConfig config = Config("");
  {
    SubmitQueue queue(config.QueueFile);
    ASSERT_TRUE(queue.Open().Ok());
    ASSERT_TRUE(queue.Append(QueueLine(At(0), std::vector<std::uint8_t>{0x11})).Ok());
    ASSERT_TRUE(queue.Append("2026-12-13T02:23:52.123Z 1G&x=2\n").Ok());
    ASSERT_TRUE(queue.Append(QueueLine(At(2), std::vector<std::uint8_t>{0x33})).Ok());
  }
  SidsServer server;
  SubmitConfig later = config;
  later.Url = server.Url();
  FrameSubmitter submitter(later, Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  EXPECT_NE(server.NextLine().find("frame=11&"), std::string::npos);
  EXPECT_NE(server.NextLine().find("frame=33&"), std::string::npos);
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  EXPECT_EQ(submitter.Stats().Skipped, 1u);
  EXPECT_EQ(CountContaining(Reports(), "damaged line"), 1u);
}

// The program is stopped while the third frame is under way: the next run
// must not post the first two again.
TEST_F(FrameSubmitterTest, RemembersWhatWasSentAfterEveryFrame) {
  const SubmitConfig config = Config("");
  {
    SidsServer server({"--hang-after", "2"});
    SubmitConfig first = config;
    first.Url = server.Url();
    FrameSubmitter submitter(first, Collect());
    ASSERT_TRUE(submitter.Start().Ok());
    for (std::uint8_t i = 1; i <= 4; ++i) {
      submitter.Submit(At(i), std::vector<std::uint8_t>{i});
    }
    EXPECT_NE(server.NextLine().find("frame=01&"), std::string::npos);
    EXPECT_NE(server.NextLine().find("frame=02&"), std::string::npos);
    std::this_thread::sleep_for(200ms);
  }
  SidsServer server;
  SubmitConfig later = config;
  later.Url = server.Url();
  FrameSubmitter submitter(later, Collect());
  ASSERT_TRUE(submitter.Start().Ok());
  EXPECT_NE(server.NextLine().find("frame=03&"), std::string::npos);
  EXPECT_NE(server.NextLine().find("frame=04&"), std::string::npos);
  ASSERT_TRUE(submitter.WaitUntilSent(5s));
  EXPECT_EQ(CountContaining(Reports(), "2 frames from an earlier session"), 1u);
}

// Past a MiB of sent lines the file is cut down; a crash after it (nothing
// is closed in order here) resumes at the first unsent frame.
TEST(SubmitQueueFile, CompactsAndResumesAtTheFirstUnsentFrame) {
  const fs::path file = fs::temp_directory_path() / ("kw-queue-" + std::to_string(::getpid())) / "q";
  fs::remove_all(file.parent_path());
  constexpr int kLines = 4000;
  constexpr int kSent = 3000;
  auto line = [](int i) {
    std::vector<std::uint8_t> frame(200, static_cast<std::uint8_t>(i));
    frame[0] = static_cast<std::uint8_t>(i >> 8);
    return QueueLine(std::chrono::system_clock::time_point(std::chrono::seconds(1765592580 + i)), frame);
  };
  {
    SubmitQueue queue(file);
    ASSERT_TRUE(queue.Open().Ok());
    for (int i = 0; i < kLines; ++i) {
      ASSERT_TRUE(queue.Append(line(i)).Ok());
    }
    for (int i = 0; i < kSent; ++i) {
      const std::string next = queue.Next();
      ASSERT_EQ(next, line(i));
      queue.Consumed(next.size());
    }
  }
  EXPECT_LT(fs::file_size(file), static_cast<std::uintmax_t>(kLines - kSent + 1000) * line(0).size());
  SubmitQueue queue(file);
  ASSERT_TRUE(queue.Open().Ok());
  EXPECT_EQ(queue.Waiting(), static_cast<std::uint64_t>(kLines - kSent));
  for (int i = kSent; i < kLines; ++i) {
    const std::string next = queue.Next();
    ASSERT_EQ(next, line(i));
    queue.Consumed(next.size());
  }
  EXPECT_EQ(queue.Next(), "");
  EXPECT_EQ(fs::file_size(file), 0u);
  fs::remove_all(file.parent_path());
}

// The offset in the first line is trusted only where it points at the start
// of a line; past the end is what a crash in the middle of a compaction
// leaves (the unsent lines already moved to the front).
TEST(SubmitQueueFile, ResumesWhereTheFirstLineSaysOrFromTheStartWhenItCannotBeRight) {
  const fs::path file = fs::temp_directory_path() / ("kw-queue-offset-" + std::to_string(::getpid())) / "q";
  const std::string one = "2026-12-13T02:23:52.123Z 11\n";
  const std::string two = "2026-12-13T02:23:53.000Z 22\n";
  const std::string head = "# kittiwake submission queue 1, sent up to byte ";
  struct Case {
    const char* Offset;
    std::uint64_t Waiting;
    const std::string* First;
  };
  for (const Case& c :
       {Case{"0000000000000065", 2, &one}, Case{"0000000000000093", 1, &two}, Case{"0000000000009999", 2, &one},
        Case{"0000000000000070", 2, &one}, Case{"0000000000000000", 2, &one}}) {
    SCOPED_TRACE(c.Offset);
    fs::remove_all(file.parent_path());
    std::string text = head;
    text += c.Offset;
    text += '\n';
    text += one;
    text += two;
    WriteAll(file, text);
    SubmitQueue queue(file);
    ASSERT_TRUE(queue.Open().Ok());
    EXPECT_EQ(queue.Waiting(), c.Waiting);
    EXPECT_EQ(queue.Next(), *c.First);
  }
  fs::remove_all(file.parent_path());
}

TEST(SubmitHelpers, UrlKeptWithoutCredentialsOrQuery) {
  EXPECT_EQ(UrlWithoutCredentials("https://user:secret@db.example.org/api/telemetry/?key=TOKEN#x"),
            "https://db.example.org/api/telemetry/");
}

TEST(SubmitHelpers, UrlShownWithoutCredentials) {
  EXPECT_EQ(UrlForDisplay("https://user:secret@db.example.org/api/telemetry/?key=abc#x"),
            "https://db.example.org/api/telemetry/");
  EXPECT_EQ(UrlForDisplay("http://127.0.0.1:8080/t"), "http://127.0.0.1:8080/t");
}

TEST(SubmitHelpers, FormValuesKeepOnlyUnreservedBytes) {
  EXPECT_EQ(UrlEncode("a-b._~Z9 \xC3\xA9&=+%"), "a-b._~Z9%20%C3%A9%26%3D%2B%25");
}

TEST(SubmitHelpers, PositionIsTwoNumbersInRange) {
  struct Case {
    const char* Text;
    bool Valid;
  };
  for (const Case& c :
       {Case{"52.01,-4.35", true}, Case{" 52.01 , 4 ", true}, Case{"+90,180", true}, Case{"91,0", false},
        Case{"0,-180.5", false}, Case{"52.01", false}, Case{"a,b", false}, Case{"nan,0", false}, Case{"", false}}) {
    EXPECT_EQ(ParsePosition(c.Text).has_value(), c.Valid) << c.Text;
  }
  EXPECT_EQ(ParsePosition("52.5,-4.25"), std::make_pair(52.5, -4.25));
}

}  // namespace
}  // namespace kw::live
