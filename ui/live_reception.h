#pragma once
// The window's side of live reception. The source, the framing, the
// recording and the submission run on a thread of their own (the shared
// live feed, as in kittiwake-decode); each frame crosses to the window's
// thread through a queue and is stored there through the session's sink,
// like a frame of a log. The window's thread never waits on the network or
// the serial port.
//
//   receiving thread: source -> LiveFeed (reader, recording, submission)
//                        | HeldFrame, state, problem (queue, one wake-up per batch)
//   window thread:     Drain -> TelemetrySession::Sink() -> store -> window

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "held_frame.h"
#include "live_feed.h"
#include "live_link.h"
#include "live_settings.h"
#include "stop_signal.h"

namespace kw {
class TelemetrySession;
}

namespace kw::ui {

class LiveReception final : public QObject {
  Q_OBJECT

 public:
  explicit LiveReception(TelemetrySession& session, QObject* parent = nullptr);
  ~LiveReception() override;  // stops and waits for the thread, which stops at once

  // Starts receiving; what stands in the way (a submission queue in use) is
  // returned as text and nothing starts.
  QString Start(const LiveSettings& settings, live::LinkTiming timing = {});
  // Asks the thread to end; Stopped follows once it has. Frames still on
  // their way are recorded but not stored any more.
  void Stop();
  bool Receiving() const { return thread_.joinable(); }

  // The recording file of today, for the window's exports.
  QString RecordingFile() const;
  std::uint64_t Beacons() const { return beacons_; }
  QString StatusText() const;

 signals:
  // Frames were stored; `dropped` records left the full store meanwhile.
  void BeaconsStored(int beacons, int dropped);
  void StatusChanged(const QString& text);
  void Stopped();

 private:
  class Output;
  struct Queue {
    std::mutex Mutex;
    std::vector<live::HeldFrame> Frames;
    std::vector<live::LinkState> States;
    std::vector<std::string> Problems;
    bool WakePosted = false;
    bool Finished = false;
  };

  void Post();
  void Drain();

  TelemetrySession& session_;
  std::shared_ptr<Queue> queue_;
  std::unique_ptr<live::StopSignal> stop_;
  std::thread thread_;
  live::LinkState state_;
  QString recordFolder_;
  QString lastProblem_;
  std::uint64_t beacons_ = 0;
  bool accepting_ = false;  // false once stopped: late frames are recorded, not stored
  std::vector<live::HeldFrame> draining_;
};

}  // namespace kw::ui
