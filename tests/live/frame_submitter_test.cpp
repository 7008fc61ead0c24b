// Frame submission against a real HTTP server (tests/live/sids_server.py)
// on 127.0.0.1, started by the test.

#include "frame_submitter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "http_post.h"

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
  EXPECT_NE(reports[0].find("the server answered 503; trying again in 1 s"), std::string::npos) << reports[0];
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
    ++lines;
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
