#include "live_job.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "alarm_program.h"
#include "beacon_decoder.h"
#include "csv_writer.h"
#include "event_json.h"
#include "export_result.h"
#include "hex_writer.h"
#include "limit_evaluator.h"
#include "limits_file.h"
#include "line_file.h"
#include "live_feed.h"
#include "live_options.h"
#include "problem.h"
#include "receiver.h"
#include "rx_time.h"
#include "text_output.h"

namespace kw::cli {
namespace {

constexpr const char* kProgram = "kittiwake-decode: ";

live::Receiver* gReceiver = nullptr;

extern "C" void StopOnSignal(int /*signal*/) {
  if (gReceiver != nullptr) {
    gReceiver->Stop();
  }
}

// SIGINT and SIGTERM end reception cleanly (and at once: what is not yet
// submitted waits in the queue file); a closed pipe on standard output
// shows as EPIPE from write() and ends it too. A file grown to the size
// limit (ulimit -f, a service's LimitFSIZE) shows as EFBIG from write(),
// a full disk like any other, instead of SIGXFSZ ending reception.
class SignalScope {
 public:
  explicit SignalScope(live::Receiver& receiver) {
    gReceiver = &receiver;
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
    sigaction(SIGXFSZ, &ignore, &oldFileSize_);
  }
  ~SignalScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    sigaction(SIGXFSZ, &oldFileSize_, nullptr);
    gReceiver = nullptr;
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldPipe_ {};
  struct sigaction oldFileSize_ {};
};

// The table's header as its writer writes it: the first line a table this
// session may add to must have.
std::string TableHeader(char decimalSeparator) {
  std::string text;
  TextOutput out = TextOutput::ToString(text);
  CsvWriter(out, decimalSeparator).WriteHeader(TableCaptions());
  out.Flush();
  return text;
}

// Where the front end meets the shared feed: beacons go to the table, every
// frame to the hex dump, states and problems to standard error. An output
// that cannot be written stops neither reception nor the other outputs.
class CommandLineOutput final : public live::LiveOutput {
 public:
  CommandLineOutput(std::ostream& err, bool quiet, LineFile* csvFile, LineFile* hexFile, char decimalSeparator,
                    std::optional<std::int64_t> count)
      : err_(err),
        quiet_(quiet),
        csvFile_(csvFile),
        hexFile_(hexFile),
        decimalSeparator_(decimalSeparator),
        count_(count) {}

  // The receiver this output ends when it is done.
  void EndsThrough(live::Receiver& receiver) { receiver_ = &receiver; }

  // Every beacon is checked against the limits; the events go to
  // `eventsFile` (when given) and, alarms only unless `onLeave`, to
  // `alarms` (when given).
  void CheckLimits(limits::LimitEvaluator& evaluator, LineFile* eventsFile, AlarmProgram* alarms, bool onLeave) {
    evaluator_ = &evaluator;
    eventsFile_ = eventsFile;
    alarms_ = alarms;
    alarmOnLeave_ = onLeave;
  }

  // The table's header, once a closed pipe can no longer kill the program;
  // a table this session adds to has it already.
  void Begin() {
    if (csvFile_ != nullptr) {
      csv_.emplace(csvFile_->Out(), decimalSeparator_);
      if (csvFile_->StartsEmpty()) {
        csv_->WriteHeader(TableCaptions());
        Check(*csvFile_);
      }
    }
    if (hexFile_ != nullptr) {
      hex_.emplace(hexFile_->Out());
    }
    lastBeacon_ = std::chrono::steady_clock::now();  // silence counts from the start
  }

  void OnFrame(const Frame& frame) override {
    if (done_) {
      return;
    }
    if (hex_) {
      hex_->WriteLine(frame.Raw);
      Check(*hexFile_);
    }
    if (frame.Kind != FrameKind::Beacon) {
      return;
    }
    ++beacons_;
    if (csv_ || evaluator_ != nullptr) {
      DecodeChannels(*frame.Cells, values_);
    }
    if (csv_) {
      csv_->WriteRecord(frame.RxTime, values_);
      Check(*csvFile_);
    }
    if (evaluator_ != nullptr) {
      std::lock_guard lock(limitsMutex_);
      lastBeacon_ = std::chrono::steady_clock::now();
      events_.clear();
      evaluator_->Evaluate(static_cast<std::int64_t>(beacons_), frame.RxTime, values_, events_);
      for (const limits::LimitEvent& event : events_) {
        Publish(event);
      }
    }
    if (count_ && beacons_ >= static_cast<std::uint64_t>(*count_)) {
      done_ = true;
      receiver_->Finish();
    }
  }

  void OnState(const live::LinkState& state) override {
    if (!quiet_) {
      Say(live::StatusText(state, beacons_));
    }
  }

  void OnProblem(const std::string& text) override { Say(text); }

  // The silence rule, from the thread that watches the clock.
  void CheckSilence() {
    std::lock_guard lock(limitsMutex_);
    if (evaluator_ == nullptr || done_) {
      return;
    }
    const auto silent = std::chrono::floor<std::chrono::seconds>(std::chrono::steady_clock::now() - lastBeacon_);
    const std::string now = RxTimeText(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    if (const auto event = evaluator_->Silence(static_cast<double>(silent.count()), now)) {
      Publish(*event);
    }
  }

  // Thread-safe: the submission thread reports through it too.
  void Say(const std::string& text) {
    std::lock_guard lock(mutex_);
    err_ << kProgram << text << '\n' << std::flush;
  }

  // After the session: a last try of the lines still waiting, and whether
  // every line reached its file.
  bool AllWritten() {
    bool all = true;
    for (LineFile* file : {csvFile_, hexFile_, eventsFile_}) {
      if (file == nullptr) {
        continue;
      }
      Check(*file);
      const std::uint64_t missing = file->Waiting() + file->Lost();
      if (missing > 0) {
        all = false;
        Say(Describe({std::to_string(missing) + (missing == 1 ? " line of " : " lines of ") + file->Name(),
                      Action::Write,
                      file->LastError(),
                      {}}));
      }
    }
    return all;
  }

 private:
  // One event to its file, a line at once, and to the alarm program.
  // Called with limitsMutex_ held.
  void Publish(const limits::LimitEvent& event) {
    const std::string line = limits::EventJson(event);
    if (eventsFile_ != nullptr) {
      eventsFile_->Out().Append(line);
      eventsFile_->Out().Append("\n");
      Check(*eventsFile_);
    }
    if (alarms_ != nullptr && (limits::IsAlarm(event) || alarmOnLeave_)) {
      alarms_->Start(event, line);
    }
  }

  void Check(LineFile& file) {
    switch (file.Flush()) {
      case LineFile::Change::None:
        break;
      case LineFile::Change::Failed:
        Say(Describe({file.Name(), Action::Write, file.LastError(), {}}) +
            "; reception goes on, and its lines wait until it can be written again");
        break;
      case LineFile::Change::WritingAgain:
        Say("writing " + file.Name() + " again" +
            (file.LostSinceFailing() == 0
                 ? std::string(": the lines that waited are in it")
                 : "; " + std::to_string(file.LostSinceFailing()) + " lines could not wait and are lost"));
        break;
      case LineFile::Change::ReaderGone:
        // Whoever read the output went away (a pipe into head): that is an
        // end like any other, not a failure.
        if (!done_) {
          done_ = true;
          receiver_->Finish();
        }
        break;
    }
  }

  std::ostream& err_;
  bool quiet_;
  LineFile* csvFile_;
  LineFile* hexFile_;
  char decimalSeparator_;
  std::optional<CsvWriter> csv_;
  std::optional<HexDumpWriter> hex_;
  std::optional<std::int64_t> count_;
  live::Receiver* receiver_ = nullptr;
  ChannelValues values_{};
  std::uint64_t beacons_ = 0;
  std::atomic<bool> done_ = false;  // the silence watch reads it too
  std::mutex mutex_;

  limits::LimitEvaluator* evaluator_ = nullptr;
  LineFile* eventsFile_ = nullptr;
  AlarmProgram* alarms_ = nullptr;
  bool alarmOnLeave_ = false;
  // The evaluator, the events file and the time of the last beacon are
  // shared by the receiving thread and the silence watch.
  std::mutex limitsMutex_;
  std::chrono::steady_clock::time_point lastBeacon_;
  std::vector<limits::LimitEvent> events_;
};

// Looks at the clock now and then for the silence rule, which no beacon
// can fire: it is about beacons that do not come.
class SilenceWatch {
 public:
  explicit SilenceWatch(CommandLineOutput& output)
      : thread_([this, &output](const std::stop_token& stop) {
          std::mutex mutex;
          std::unique_lock lock(mutex);
          // Nothing wakes it but the time and the request to stop.
          while (!wake_.wait_for(lock, stop, kLook, [&stop] { return stop.stop_requested(); })) {
            output.CheckSilence();
          }
        }) {}
  ~SilenceWatch() = default;  // the thread is asked to stop and joined
  SilenceWatch(const SilenceWatch&) = delete;
  SilenceWatch& operator=(const SilenceWatch&) = delete;

 private:
  // A second late is no matter for a silence of minutes.
  static constexpr std::chrono::seconds kLook{1};
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace

ExitStatus RunLive(const DecodeOptions& options, std::ostream& err) {
  const LiveOptions& live = options.Live;
  // With no output named, the table goes to standard output: watching a
  // pass scroll by is the point of running it.
  const std::optional<std::string> csvPath =
      options.CsvPath || options.HexPath || options.EventsPath ? options.CsvPath : std::string("-");

  if (const std::optional<Problem> conflict = LiveOutputConflict(live, csvPath, options.HexPath, options.EventsPath)) {
    err << kProgram << Describe(*conflict) << '\n';
    return ExitStatus::Usage;
  }
  // The limits and the alarm program are checked before any output is
  // touched.
  std::optional<limits::LimitEvaluator> evaluator;
  if (options.LimitsPath) {
    auto read = limits::ReadLimitsFile(*options.LimitsPath);
    if (const auto* problem = std::get_if<Problem>(&read)) {
      err << kProgram << Describe(*problem) << '\n';
      return ExitStatus::Failure;
    }
    evaluator.emplace(std::move(std::get<limits::LimitModel>(read)));
  }
  std::string alarmPath;
  if (options.OnAlarm) {
    auto found = AlarmProgram::Find(*options.OnAlarm);
    if (const auto* problem = std::get_if<Problem>(&found)) {
      err << kProgram << "--on-alarm: " << Describe(*problem) << '\n';
      return ExitStatus::Usage;
    }
    alarmPath = std::get<std::string>(found);
  }
  const char decimalSeparator = options.DecimalComma ? ',' : '.';
  const std::string header = TableHeader(decimalSeparator);
  LineFile::Opening csvFile;
  LineFile::Opening hexFile;
  if (csvPath) {
    csvFile = LineFile::Open(*csvPath, [&header](std::string_view line) { return IsTableHeader(line, header); });
  }
  if (csvFile.Failure.Ok() && options.HexPath) {
    hexFile = LineFile::Open(*options.HexPath, IsHexLine);
  }
  LineFile::Opening eventsFile;
  if (csvFile.Failure.Ok() && hexFile.Failure.Ok() && options.EventsPath) {
    eventsFile = LineFile::Open(*options.EventsPath, IsEventLine);
  }
  for (const LineFile::Opening* opening : {&csvFile, &hexFile, &eventsFile}) {
    if (!opening->Failure.Ok()) {
      err << kProgram << Describe(opening->Failure) << '\n';
      return opening->NotOurs ? ExitStatus::Usage : ExitStatus::Failure;
    }
  }

  CommandLineOutput output(err, options.Quiet, csvFile.File.get(), hexFile.File.get(), decimalSeparator, live.Count);
  std::optional<AlarmProgram> alarms;
  if (options.OnAlarm) {
    alarms.emplace(alarmPath, *options.OnAlarm, [&output](const std::string& text) { output.Say(text); });
  }
  if (evaluator) {
    output.CheckLimits(*evaluator, eventsFile.File.get(), alarms ? &*alarms : nullptr, options.AlarmOnLeave);
  }
  live::Receiver receiver(output);
  output.EndsThrough(receiver);
  SignalScope signals(receiver);
  output.Begin();
  if (const Problem problem = receiver.Start(ToLiveConfig(live)); !problem.Ok()) {
    err << kProgram << Describe(problem) << '\n';
    return ExitStatus::Failure;
  }
  std::optional<SilenceWatch> silence;
  if (evaluator && evaluator->Model().Rules.SilenceSeconds) {
    silence.emplace(output);
  }
  const live::ReceiverSummary summary = receiver.Wait();
  silence.reset();
  if (alarms) {
    alarms->Finish();  // its last words before the summary
  }
  const bool allWritten = output.AllWritten();
  const live::LiveCounts& counts = summary.Counts;
  if (!options.Quiet) {
    err << summary.Source << ": " << counts.Frames << " frames, " << counts.Beacons << " beacons, "
        << counts.TimestampFrames << " time-stamp frames, " << counts.Skipped
        << " frames of other ports or commands skipped, " << counts.TooLong << " too long and " << counts.CutByLoss
        << " cut by a lost connection dropped, " << counts.BytesSkipped << " bytes skipped\n";
    if (!summary.RecordedInto.empty()) {
      err << "recorded into " << summary.RecordedInto.string() << '\n';
    }
  }
  if (!summary.Failure.Ok()) {
    // The status line has said it already, unless it was kept quiet.
    if (options.Quiet) {
      err << kProgram << Describe(summary.Failure) << '\n';
    }
    return ExitStatus::Failure;
  }
  return allWritten ? ExitStatus::Success : ExitStatus::Failure;
}

}  // namespace kw::cli
