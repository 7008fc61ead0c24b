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

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame_submitter.h"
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
  // Ends what runs and keeps `why` as the reason nothing was started.
  void Refuse(const QString& why);
  bool Receiving() const { return receiver_.Running(); }
  // Received frames are being stored: started, and neither stopped nor ended.
  bool Accepting() const { return accepting_; }
  // "127.0.0.1:8001", "/dev/ttyUSB0"; of the last session started.
  QString SourceName() const { return QString::fromStdString(state_.Source); }

  // Cuts short the pause before the next attempt to connect.
  void RetryNow() { receiver_.RetryNow(); }

  // The recording file of today, for the window's exports; empty before
  // the first start.
  QString RecordingFile() const;
  // Beacons of the session, and of the pass: those since the last silence
  // of kPassGap or longer.
  std::uint64_t Beacons() const { return beacons_; }
  std::uint64_t PassBeacons() const { return passBeacons_; }
  // When the newest beacon reached the window (UTC); invalid before one.
  const QDateTime& LastBeaconAt() const { return lastBeaconAt_; }
  // The link's state as last reported, and when that report came.
  const live::LinkState& State() const { return state_; }
  std::chrono::steady_clock::time_point StateSince() const { return stateSince_; }
  // Why the last start came to nothing (empty when it started).
  const QString& StartProblem() const { return startProblem_; }
  // Ended by Stop (the user, or another view), not by the source.
  bool StoppedByUser() const { return stoppedByUser_; }
  const live::LiveCounts& Counts() const { return counts_; }
  // The submission's counts; nothing when the session submits nothing.
  const std::optional<live::SubmitStats>& Submission() const { return submission_; }
  // The newest word of the submission: a report of trouble, or that frames
  // were taken since.
  const QString& SubmissionAnswer() const { return submissionAnswer_; }
  // Trouble beside reception (recording, submission) said since the state
  // last changed.
  const QString& LastProblem() const { return lastProblem_; }
  // Records of the session that left the full store.
  std::int64_t RecordsDropped() const;
  QString StatusText() const;

  static constexpr std::chrono::minutes kPassGap{10};

 signals:
  // Frames were stored; `dropped` records left the full store meanwhile.
  void BeaconsStored(int beacons, int dropped);
  // The status line's words: said when the link's state changes or trouble
  // is reported, never for beacons alone, so that the line keeps what the
  // user did last for as long as nothing happens to the link.
  void StatusChanged(const QString& text);
  // Anything of the above changed (after every batch).
  void Changed();
  void Stopped();

 private:
  class Output;
  struct Queue {
    std::mutex Mutex;
    std::vector<live::HeldFrame> Frames;
    std::vector<live::LinkState> States;
    std::vector<std::string> Problems;
    std::optional<live::LiveCounts> Counts;
    std::optional<live::SubmitStats> Submission;
    bool WakePosted = false;
    bool Finished = false;
  };

  void Drain();
  // The submission's counts taken in; true when they changed.
  bool TakeSubmission(const live::SubmitStats& stats);

  TelemetrySession& session_;
  Queue queue_;
  std::unique_ptr<Output> output_;
  live::Receiver receiver_;  // after what its thread reports into, so that it ends first
  live::LinkState state_;
  std::chrono::steady_clock::time_point stateSince_ = std::chrono::steady_clock::now();
  QString recordFolder_;
  QString lastProblem_;
  QString startProblem_;
  QString submissionAnswer_;
  live::LiveCounts counts_;
  std::optional<live::SubmitStats> submission_;
  QDateTime lastBeaconAt_;
  std::uint64_t beacons_ = 0;
  std::uint64_t passBeacons_ = 0;
  bool stoppedByUser_ = false;
  QTimer submissionClock_;
  bool accepting_ = false;  // false once stopped: late frames are recorded, not stored
  std::vector<live::HeldFrame> draining_;
};

}  // namespace kw::ui
