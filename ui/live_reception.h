#pragma once
// The window's side of live reception: it drives a live::Receiver, the
// same one kittiwake-decode drives, and carries what the receiver's thread
// reports over to the window's thread. Each frame crosses through a queue
// and is stored there through the session's sink, like a frame of a log.
// The window's thread never waits on the network or the serial port.
//
//   receiving thread: live::Receiver (source, reader, recording, submission)
//                        | HeldFrame, state, problem (queue, one wake-up per batch)
//   window thread:     Drain -> TelemetrySession::Sink() -> store -> window

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "held_frame.h"
#include "live_link.h"
#include "live_output.h"
#include "live_settings.h"
#include "receiver.h"

namespace kw {
class TelemetrySession;
}

namespace kw::ui {

class LiveReception final : public QObject {
  Q_OBJECT

 public:
  explicit LiveReception(TelemetrySession& session, QObject* parent = nullptr);
  ~LiveReception() override;  // stops and waits for the thread, which stops at once

  // Starts receiving; what stands in the way (a wrong setting, a submission
  // queue in use) is returned as text and nothing starts.
  QString Start(const LiveSettings& settings, live::LinkTiming timing = {});
  // Asks the thread to end; Stopped follows once it has. Frames still on
  // their way are recorded but not stored any more.
  void Stop();
  bool Receiving() const { return receiver_.Running(); }
  // Received frames are being stored: started, and neither stopped nor ended.
  bool Accepting() const { return accepting_; }
  // "127.0.0.1:8001", "/dev/ttyUSB0"; of the last session started.
  QString SourceName() const { return QString::fromStdString(state_.Source); }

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

  void Drain();

  TelemetrySession& session_;
  Queue queue_;
  std::unique_ptr<Output> output_;
  live::Receiver receiver_;  // after what its thread reports into, so that it ends first
  live::LinkState state_;
  QString recordFolder_;
  QString lastProblem_;
  std::uint64_t beacons_ = 0;
  bool accepting_ = false;  // false once stopped: late frames are recorded, not stored
  std::vector<live::HeldFrame> draining_;
};

}  // namespace kw::ui
