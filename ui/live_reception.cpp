#include "live_reception.h"

#include <QDir>
#include <QMetaObject>

#include "daily_recorder.h"
#include "frame_submitter.h"
#include "problem.h"
#include "telemetry_session.h"

namespace kw::ui {

// On the receiving thread: queues what the feed hands on and wakes the
// window's thread once per batch, however many frames a read brought.
class LiveReception::Output final : public live::LiveOutput {
 public:
  Output(std::shared_ptr<Queue> queue, LiveReception* owner) : queue_(std::move(queue)), owner_(owner) {}

  void OnFrame(const Frame& frame) override {
    auto held = live::HeldFrame::From(frame, frame.RxTime);
    std::lock_guard lock(queue_->Mutex);
    queue_->Frames.push_back(std::move(held));
    Wake();
  }
  void OnState(const live::LinkState& state) override {
    std::lock_guard lock(queue_->Mutex);
    queue_->States.push_back(state);
    Wake();
  }
  void OnProblem(const std::string& text) override {
    std::lock_guard lock(queue_->Mutex);
    queue_->Problems.push_back(text);
    Wake();
  }
  void Finish() {
    std::lock_guard lock(queue_->Mutex);
    queue_->Finished = true;
    Wake();
  }

 private:
  // Under the queue's mutex.
  void Wake() {
    if (!queue_->WakePosted) {
      queue_->WakePosted = true;
      QMetaObject::invokeMethod(owner_, &LiveReception::Drain, Qt::QueuedConnection);
    }
  }

  std::shared_ptr<Queue> queue_;
  LiveReception* owner_;
};

LiveReception::LiveReception(TelemetrySession& session, QObject* parent) : QObject(parent), session_(session) {}

LiveReception::~LiveReception() {
  if (thread_.joinable()) {
    stop_->Raise();
    thread_.join();
  }
}

QString LiveReception::RecordingFile() const {
  return QDir(recordFolder_)
      .filePath(QString::fromStdString(live::DailyRecorder::FileNameFor(std::chrono::system_clock::now())));
}

QString LiveReception::Start(const LiveSettings& settings, live::LinkTiming timing) {
  Stop();
  if (thread_.joinable()) {
    thread_.join();  // it was asked to end and does so at once
    Drain();
  }
  const std::filesystem::path folder = settings.RecordFolder.isEmpty()
                                           ? live::DefaultRecordingFolder()
                                           : std::filesystem::path(settings.RecordFolder.toStdString());
  recordFolder_ = QString::fromStdString(folder.string());
  auto queue = std::make_shared<Queue>();
  auto output = std::make_unique<Output>(queue, this);

  std::unique_ptr<live::FrameSubmitter> submitter;
  if (settings.Submit) {
    live::SubmitConfig config;
    config.Url = settings.SubmitUrl.toStdString();
    config.NoradId = settings.NoradId.toStdString();
    config.Callsign = settings.Callsign.toStdString();
    const auto position = live::ParsePosition(settings.Position.toStdString());
    config.Latitude = position ? position->first : 0;
    config.Longitude = position ? position->second : 0;
    config.QueueFile = live::DefaultSubmitQueue();
    Output* reporter = output.get();
    submitter = std::make_unique<live::FrameSubmitter>(
        config, [reporter](const std::string& text) { reporter->OnProblem("submission: " + text); });
    if (const Problem problem = submitter->Start(); !problem.Ok()) {
      return QString::fromStdString(Describe(problem));
    }
  }
  std::unique_ptr<live::ByteSource> source =
      settings.From == LiveSettings::Source::Serial
          ? live::MakeSerialSource(settings.Device.toStdString(), settings.Baud)
          : live::MakeTcpSource(settings.Host.toStdString(), static_cast<std::uint16_t>(settings.Port));

  queue_ = queue;
  stop_ = std::make_unique<live::StopSignal>();
  beacons_ = 0;
  accepting_ = true;
  lastProblem_.clear();
  state_ = {live::LinkState::Kind::Connecting, settings.SourceName().toStdString(), {}, 0};
  emit StatusChanged(StatusText());
  live::StopSignal* stop = stop_.get();
  thread_ = std::thread([stop, timing, folder, output = std::move(output), source = std::move(source),
                         submitter = std::move(submitter)]() mutable {
    {
      live::DailyRecorder recorder(folder);
      live::LiveFeed feed(*output, &recorder, submitter.get());
      live::RunLink(*source, feed, *stop, timing);
      submitter.reset();  // ends its thread; unsent frames stay in the queue file
    }
    output->Finish();
  });
  return {};
}

void LiveReception::Stop() {
  if (!accepting_) {
    return;
  }
  accepting_ = false;
  stop_->Raise();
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
    std::lock_guard lock(queue_->Mutex);
    draining_.swap(queue_->Frames);
    states.swap(queue_->States);
    problems.swap(queue_->Problems);
    finished = queue_->Finished;
    queue_->WakePosted = false;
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
  if (finished && thread_.joinable()) {
    thread_.join();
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
