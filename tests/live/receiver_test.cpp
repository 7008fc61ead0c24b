// The receiver both front ends drive, against a real TCP server on
// 127.0.0.1: what it tells its observer as the connection comes and goes,
// and what stops a session from starting.

#include "receiver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_builder.h"
#include "loopback_server.h"
#include "submit_queue.h"

namespace kw::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::LoopbackServer;

// What the receiver's thread reports, for the test's thread to wait on.
class Observer final : public LiveOutput {
 public:
  void OnFrame(const Frame& frame) override {
    const auto data = frame.Data();
    Add("frame " + std::string(data.begin() + 1, data.end()));
  }
  void OnState(const LinkState& state) override { Add(StatusText(state, 0)); }
  void OnProblem(const std::string& text) override { Add("problem " + text); }
  void OnStopped() override { Add("stopped"); }

  // Waits until `event` has been seen, then gives everything seen so far.
  std::vector<std::string> WaitFor(const std::string& event) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    return events_;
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
  std::vector<std::string> events_;
};

class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kw-receiver-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static LiveConfig To(std::uint16_t port) {
    LiveConfig config;
    config.Source.Host = "127.0.0.1";
    config.Source.Port = port;
    config.Timing.MillisecondsPerSecond = 10;
    return config;
  }

  fs::path folder_;
};

TEST_F(ReceiverTest, ReportsEveryStateFromConnectedToStopped) {
  LoopbackServer server;
  const std::string name = "127.0.0.1:" + std::to_string(server.Port());
  Observer observer;
  Receiver receiver(observer);
  LiveConfig config = To(server.Port());
  config.RecordFolder = folder_;
  ASSERT_TRUE(receiver.Start(config).Ok());
  ASSERT_TRUE(server.Accept());
  server.Send(test::Framed({0x00, 'o', 'n', 'e'}));
  observer.WaitFor("frame one");
  server.StopListening();  // the reconnection is refused from now on
  server.CloseClient();
  observer.WaitFor("could not connect to " + name + ": Connection refused; trying again in 2 s");
  receiver.Stop();
  const ReceiverSummary summary = receiver.Wait();
  EXPECT_FALSE(receiver.Running());

  const std::vector<std::string> events = observer.Events();
  const std::vector<std::string> expected = {
      "receiving from " + name + ": 0 beacons",
      "frame one",
      "connection lost, trying again in 1 s",
      "could not connect to " + name + ": Connection refused; trying again in 2 s",
  };
  ASSERT_GE(events.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), expected);
  EXPECT_EQ(events.back(), "stopped");  // last, once the thread has let go of everything
  EXPECT_EQ(summary.Source, name);
  EXPECT_EQ(summary.Counts.Frames, 1u);
  EXPECT_EQ(summary.RecordedInto.parent_path(), folder_);
  EXPECT_TRUE(fs::exists(summary.RecordedInto));
}

TEST_F(ReceiverTest, StartsAgainAfterAStopWithAFreshSession) {
  LoopbackServer server;
  Observer observer;
  Receiver receiver(observer);
  ASSERT_TRUE(receiver.Start(To(server.Port())).Ok());
  ASSERT_TRUE(server.Accept());
  server.Send(test::Framed({0x00, 'a'}));
  observer.WaitFor("frame a");
  ASSERT_TRUE(receiver.Start(To(server.Port())).Ok());  // ends the first session itself
  ASSERT_TRUE(server.Accept());
  server.Send(test::Framed({0x00, 'b'}));
  observer.WaitFor("frame b");
  receiver.Stop();
  EXPECT_EQ(receiver.Wait().Counts.Frames, 1u);  // the second session's own count
}

TEST_F(ReceiverTest, AStopBeforeStartEndsTheSessionAsSoonAsItBegins) {
  LoopbackServer server;
  Observer observer;
  Receiver receiver(observer);
  receiver.Stop();  // as a signal that came before the session began
  ASSERT_TRUE(receiver.Start(To(server.Port())).Ok());
  const ReceiverSummary summary = receiver.Wait();
  EXPECT_EQ(summary.Counts.Bytes, 0u);
  EXPECT_EQ(observer.Events(), std::vector<std::string>{"stopped"});
}

// The end of a session gives the submission a few seconds to empty its
// queue, but a stop by the user (SIGINT) during them is obeyed at once.
// A front end can ask how the submission stands while nothing arrives: the
// frames waiting for a server that refuses are counted, and a session
// without a submission (or one that ended) has none.
TEST_F(ReceiverTest, TheSubmissionsCountsCanBeAskedAtAnyTime) {
  LoopbackServer tnc;
  std::uint16_t refusing = 0;
  {
    LoopbackServer gone;
    refusing = gone.Port();
  }
  Observer observer;
  Receiver receiver(observer);
  LiveConfig config = To(tnc.Port());
  EXPECT_FALSE(receiver.SubmissionNow().has_value());
  SubmitConfig submit;
  submit.Url = "http://127.0.0.1:" + std::to_string(refusing) + "/";
  submit.NoradId = "99999";
  submit.Callsign = "KW1ABC";
  submit.QueueFile = folder_ / "queue";
  config.Submission = submit;
  ASSERT_TRUE(receiver.Start(config).Ok());
  ASSERT_TRUE(tnc.Accept());
  tnc.Send(test::Framed({0x00, 'a'}));
  tnc.Send(test::Framed({0x00, 'b'}));
  observer.WaitFor("frame b");
  const auto stats = receiver.SubmissionNow();
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->Waiting, 2u);
  EXPECT_EQ(stats->Sent, 0u);
  receiver.Stop();
  receiver.Wait();
  EXPECT_FALSE(receiver.SubmissionNow().has_value());

  config.Submission.reset();
  ASSERT_TRUE(receiver.Start(config).Ok());
  EXPECT_FALSE(receiver.SubmissionNow().has_value());
}

TEST_F(ReceiverTest, AStopCutsTheSubmissionsGraceShort) {
  LoopbackServer tnc;
  LoopbackServer silentServer;  // takes the connection, never answers
  Observer observer;
  Receiver receiver(observer);
  LiveConfig config = To(tnc.Port());
  SubmitConfig submit;
  submit.Url = "http://127.0.0.1:" + std::to_string(silentServer.Port()) + "/";
  submit.NoradId = "99999";
  submit.Callsign = "KW1ABC";
  submit.QueueFile = folder_ / "queue";
  config.Submission = submit;
  ASSERT_TRUE(receiver.Start(config).Ok());
  ASSERT_TRUE(tnc.Accept());
  tnc.Send(test::Framed({0x00, 'q'}));
  observer.WaitFor("frame q");
  receiver.Finish();  // as --count does: the grace begins
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  receiver.Stop();
  receiver.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_GT(fs::file_size(folder_ / "queue"), 0u);  // the frame waits for the next session
}

TEST_F(ReceiverTest, NothingStartsWhenTheConfigIsWrongOrTheQueueIsInUse) {
  Observer observer;
  Receiver receiver(observer);
  LiveConfig wrong = To(0);
  EXPECT_EQ(Describe(receiver.Start(wrong)), "The port is a number from 1 to 65535.");
  EXPECT_FALSE(receiver.Running());

  SubmitQueue held(folder_ / "queue");  // another program sending this queue
  ASSERT_TRUE(held.Open().Ok());
  LiveConfig config = To(8001);
  SubmitConfig submit;
  submit.Url = "http://127.0.0.1:1/";
  submit.NoradId = "99999";
  submit.Callsign = "KW1ABC";
  submit.QueueFile = folder_ / "queue";
  config.Submission = submit;
  EXPECT_EQ(Describe(receiver.Start(config)),
            "submission queue " + (folder_ / "queue").string() + " is in use by another program");
  EXPECT_FALSE(receiver.Running());
  EXPECT_TRUE(observer.Events().empty());
}

}  // namespace
}  // namespace kw::live
