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
  void OnStopped() override {
    std::lock_guard lock(queue_.Mutex);
    queue_.Finished = true;
    Wake();
  }

 private:
  // Under the queue's mutex.
  void Wake() {
    if (!queue_.WakePosted) {
      queue_.WakePosted = true;
      QMetaObject::invokeMethod(owner_, &LiveReception::Drain, Qt::QueuedConnection);
    }
  }

  Queue& queue_;
  LiveReception* owner_;
};

LiveReception::LiveReception(TelemetrySession& session, QObject* parent)
    : QObject(parent), session_(session), output_(std::make_unique<Output>(queue_, this)), receiver_(*output_) {}

LiveReception::~LiveReception() = default;

QString LiveReception::RecordingFile() const {
  return QDir(recordFolder_)
      .filePath(QString::fromStdString(live::DailyRecorder::FileNameFor(std::chrono::system_clock::now())));
}

QString LiveReception::Start(const LiveSettings& settings, live::LinkTiming timing) {
  Stop();
  if (receiver_.Running()) {
    receiver_.Wait();  // it was asked to end and does so at once
    Drain();
  }
  live::LiveConfig config = settings.ToConfig();
  config.Timing = timing;
  if (const Problem problem = receiver_.Start(config); !problem.Ok()) {
    return QString::fromStdString(Describe(problem));
  }
  recordFolder_ = QString::fromStdString(config.RecordFolder->string());
  beacons_ = 0;
  accepting_ = true;
  lastProblem_.clear();
  state_ = {live::LinkState::Kind::Connecting, live::SourceName(config.Source), {}, 0};
  emit StatusChanged(StatusText());
  return {};
}

void LiveReception::Stop() {
  if (!accepting_) {
    return;
  }
  accepting_ = false;
  receiver_.Stop();
  state_.What = live::LinkState::Kind::Ended;
  emit StatusChanged(StatusText());
}

QString LiveReception::StatusText() const {
  QString text = QString::fromStdString(live::StatusText(state_, beacons_));
  if (const std::int64_t dropped = session_.Store().RecordsDropped(); dropped > 0) {
    text += QStringLiteral("; the oldest %1 records left the window").arg(dropped);
  }
  if (!lastProblem_.isEmpty()) {
    text += QStringLiteral(" (") + lastProblem_ + QLatin1Char(')');
  }
  return text;
}

void LiveReception::Drain() {
  std::vector<live::LinkState> states;
  std::vector<std::string> problems;
  bool finished = false;
  {
    std::lock_guard lock(queue_.Mutex);
    draining_.swap(queue_.Frames);
    states.swap(queue_.States);
    problems.swap(queue_.Problems);
    finished = std::exchange(queue_.Finished, false);
    queue_.WakePosted = false;
  }
  const std::int64_t droppedBefore = session_.Store().RecordsDropped();
  int beacons = 0;
  for (const live::HeldFrame& frame : draining_) {
    if (!accepting_) {
      break;
    }
    frame.DeliverTo(session_.Sink());
    beacons += frame.Kind == FrameKind::Beacon ? 1 : 0;
  }
  draining_.clear();  // keeps its capacity for the next batch
  beacons_ += static_cast<std::uint64_t>(beacons);
  if (!states.empty() && accepting_) {
    state_ = states.back();
    lastProblem_.clear();  // a problem is shown until the state changes
  }
  if (!problems.empty()) {
    lastProblem_ = QString::fromStdString(problems.back());
  }
  if (finished) {
    receiver_.Wait();
  }
  if (beacons > 0) {
    emit BeaconsStored(beacons, static_cast<int>(session_.Store().RecordsDropped() - droppedBefore));
  }
  // Once stopped, the status line belongs to whatever the user does next.
  if (accepting_) {
    emit StatusChanged(StatusText());
  }
  if (finished) {
    accepting_ = false;
    emit Stopped();
  }
}

}  // namespace kw::ui
