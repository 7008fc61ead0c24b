/*
 * Carries a live receiver's reports from its thread to the window's thread and stores the frames
 * through the session. Output, on the receiving thread, appends each report to the shared Queue
 * under its mutex and posts one queued Drain, until Drain clears WakePosted. Drain, on the
 * window's thread, empties the queue in one swap and stores frames only while accepting. It then
 * updates counts, state and problems and emits the signals. Start, Stop and Refuse set accepting_,
 * and a one-second timer polls the submission's counts.
 */
#include "live_reception.h"

#include <QDir>
#include <QMetaObject>
#include <utility>

#include "daily_recorder.h"
#include "problem.h"
#include "telemetry_session.h"

namespace kw::ui {

// On the receiving thread: queues what the feed hands on and wakes the
// window's thread once per batch, however many frames a read brought.
class LiveReception::Output final : public live::LiveOutput {
 public:
  Output(Queue& queue, LiveReception* owner) : queue_(queue), owner_(owner) {}

  // The frame is converted before the lock is taken, so the lock covers only the push.
  void OnFrame(const Frame& frame) override {
    auto held = live::HeldFrame::From(frame, frame.RxTime);
    std::lock_guard lock(queue_.Mutex);
    queue_.Frames.push_back(std::move(held));
    Wake();
  }
  void OnState(const live::LinkState& state) override {
    std::lock_guard lock(queue_.Mutex);
    queue_.States.push_back(state);
    Wake();
  }
  void OnProblem(const std::string& text) override {
    std::lock_guard lock(queue_.Mutex);
    queue_.Problems.push_back(text);
    Wake();
  }
  // Only the newest counts are kept. A report without submission counts leaves earlier ones
  // queued.
  void OnProgress(const live::LiveCounts& counts, const live::SubmitStats* submission) override {
    std::lock_guard lock(queue_.Mutex);
    queue_.Counts = counts;
    if (submission != nullptr) {
      queue_.Submission = *submission;
    }
    Wake();
  }
  void OnStopped() override {
    std::lock_guard lock(queue_.Mutex);
    queue_.Finished = true;
    Wake();
  }

 private:
  // Under the queue's mutex.
  void Wake() {
    // Only one Drain is queued at a time, and reports arriving before it runs ride along with it.
    // Drain clears the flag under this mutex, so a report that comes after its swap posts a new
    // Drain.
    if (!queue_.WakePosted) {
      queue_.WakePosted = true;
      QMetaObject::invokeMethod(owner_, &LiveReception::Drain, Qt::QueuedConnection);
    }
  }

  Queue& queue_;
  LiveReception* owner_;
};

LiveReception::LiveReception(TelemetrySession& session, QObject* parent)
    : QObject(parent), session_(session), output_(std::make_unique<Output>(queue_, this)), receiver_(*output_) {
  // The queue drains (or does not) while nothing is received.
  submissionClock_.setInterval(1000);
  // Polls the submission while accepting and signals only when its counts changed.
  connect(&submissionClock_, &QTimer::timeout, this, [this] {
    if (accepting_) {
      if (const auto now = receiver_.SubmissionNow(); now && TakeSubmission(*now)) {
        emit Changed();
      }
    }
  });
  submissionClock_.start();
}

// Example: before, Sent is 3 and Rejected 0; now Sent is 5 and Rejected 1. Both grew, and the
// refusal wins the answer. A change of Waiting alone counts as a change but keeps the old answer.
bool LiveReception::TakeSubmission(const live::SubmitStats& stats) {
  if (!submission_) {
    return false;
  }
  const live::SubmitStats before = *submission_;
  if (stats.Sent > before.Sent || stats.Rejected > before.Rejected) {
    submissionAnswer_ =
        stats.Rejected > before.Rejected ? QStringLiteral("refused a frame for good") : QStringLiteral("frames taken");
  }
  submission_ = stats;
  return stats.Sent != before.Sent || stats.Waiting != before.Waiting || stats.Rejected != before.Rejected;
}

LiveReception::~LiveReception() = default;

// Rebuilt from the system clock on each call, so the name follows the day. It is empty until a
// start succeeds, the only place recordFolder_ is set.
QString LiveReception::RecordingFile() const {
  if (recordFolder_.isEmpty()) {
    return {};
  }
  return QDir(recordFolder_)
      .filePath(QString::fromStdString(live::DailyRecorder::FileNameFor(std::chrono::system_clock::now())));
}

QString LiveReception::Start(const LiveSettings& settings, live::LinkTiming timing) {
  Stop();
  // Taking the old session's last reports now, while accepting_ is false, keeps them out of the
  // counters cleared below.
  if (receiver_.Running()) {
    receiver_.Wait();  // it was asked to end and does so at once
    Drain();
  }
  live::LiveConfig config = settings.ToConfig();
  config.Timing = timing;
  beacons_ = 0;
  passBeacons_ = 0;
  lastBeaconAt_ = {};
  counts_ = {};
  submission_.reset();
  submissionAnswer_.clear();
  lastProblem_.clear();
  stoppedByUser_ = false;
  stateSince_ = std::chrono::steady_clock::now();
  state_ = {live::LinkState::Kind::Connecting, live::SourceName(config.Source), {}, 0};
  // On failure accepting_ stays false and the state is Ended, so StateLook shows startProblem_.
  if (const Problem problem = receiver_.Start(config); !problem.Ok()) {
    startProblem_ = QString::fromStdString(Describe(problem));
    state_.What = live::LinkState::Kind::Ended;
    emit Changed();
    return startProblem_;
  }
  startProblem_.clear();
  recordFolder_ = QString::fromStdString(config.RecordFolder->string());
  // Zero counts are set only when submitting, so Submission() stays empty otherwise.
  if (config.Submission) {
    submission_ = live::SubmitStats{};
  }
  accepting_ = true;
  emit StatusChanged(StatusText());
  emit Changed();
  return {};
}

// Does nothing unless accepting, so repeated calls and Refuse's call have no effect. The state
// reads Ended at once; Stopped waits for the thread's own end, which comes through Drain.
void LiveReception::Stop() {
  if (!accepting_) {
    return;
  }
  accepting_ = false;
  stoppedByUser_ = true;
  receiver_.Stop();
  state_.What = live::LinkState::Kind::Ended;
  stateSince_ = std::chrono::steady_clock::now();
  emit StatusChanged(StatusText());
  emit Changed();
}

std::int64_t LiveReception::RecordsDropped() const { return session_.Store().RecordsDropped(); }

// Stop marks the end as the user's. Clearing that flag and the state, source included, leaves the
// panel to show `why` with no source.
void LiveReception::Refuse(const QString& why) {
  Stop();
  stoppedByUser_ = false;
  startProblem_ = why;
  state_ = {live::LinkState::Kind::Ended, {}, {}, 0};
  stateSince_ = std::chrono::steady_clock::now();
  emit Changed();
}

QString LiveReception::StatusText() const {
  QString text = QString::fromStdString(live::StatusText(state_, beacons_));
  if (!lastProblem_.isEmpty()) {
    text += QStringLiteral(" (") + lastProblem_ + QLatin1Char(')');
  }
  return text;
}

void LiveReception::Drain() {
  std::vector<live::LinkState> states;
  std::vector<std::string> problems;
  bool finished = false;
  std::optional<live::LiveCounts> counts;
  std::optional<live::SubmitStats> submission;
  {
    std::lock_guard lock(queue_.Mutex);
    // Everything leaves the queue in one swap, so the receiving thread waits only for that and not
    // for the storing.
    draining_.swap(queue_.Frames);
    states.swap(queue_.States);
    problems.swap(queue_.Problems);
    counts = std::exchange(queue_.Counts, std::nullopt);
    submission = std::exchange(queue_.Submission, std::nullopt);
    finished = std::exchange(queue_.Finished, false);
    queue_.WakePosted = false;
  }
  const std::int64_t droppedBefore = session_.Store().RecordsDropped();
  int beacons = 0;
  // Frames after a stop are dropped here; the receiver has recorded them already.
  for (const live::HeldFrame& frame : draining_) {
    if (!accepting_) {
      break;
    }
    frame.DeliverTo(session_.Sink());
    beacons += frame.Kind == FrameKind::Beacon ? 1 : 0;
  }
  draining_.clear();  // keeps its capacity for the next batch
  if (beacons > 0) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A gap of kPassGap or more starts a new pass. A beacon 11 minutes after the last one resets
    // the pass count before this batch is added.
    if (!lastBeaconAt_.isValid() || lastBeaconAt_.secsTo(now) >= std::chrono::seconds(kPassGap).count()) {
      passBeacons_ = 0;
    }
    lastBeaconAt_ = now;
  }
  beacons_ += static_cast<std::uint64_t>(beacons);
  passBeacons_ += static_cast<std::uint64_t>(beacons);
  if (counts && accepting_) {
    counts_ = *counts;
  }
  if (submission) {
    TakeSubmission(*submission);
  }
  const bool stateChanged = !states.empty() && accepting_;
  if (stateChanged) {
    state_ = states.back();
    stateSince_ = std::chrono::steady_clock::now();
    lastProblem_.clear();  // a problem is shown until the state changes
  }
  for (const std::string& problem : problems) {
    if (problem.starts_with("submission: ")) {
      // The 12 characters of "submission: " are cut off.
      submissionAnswer_ = QString::fromStdString(problem.substr(12));
    }
  }
  if (!problems.empty()) {
    lastProblem_ = QString::fromStdString(problems.back());
  }
  if (finished) {
    receiver_.Wait();
  }
  if (beacons > 0) {
    // dropped counts what the store lost while this batch was being stored.
    emit BeaconsStored(beacons, static_cast<int>(session_.Store().RecordsDropped() - droppedBefore));
  }
  // Once stopped, the status line belongs to whatever the user does next.
  if (accepting_ && (stateChanged || !problems.empty())) {
    emit StatusChanged(StatusText());
  }
  if (finished) {
    if (accepting_ && state_.What == live::LinkState::Kind::Receiving) {
      state_.What = live::LinkState::Kind::Ended;  // ended without a word of the link (a failed queue)
    }
    accepting_ = false;
    emit Stopped();
  }
  emit Changed();
}

}  // namespace kw::ui
