#include "live_job.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "beacon_decoder.h"
#include "byte_source.h"
#include "csv_writer.h"
#include "daily_recorder.h"
#include "export_result.h"
#include "file_replacement.h"
#include "frame_submitter.h"
#include "hex_writer.h"
#include "live_feed.h"
#include "live_link.h"
#include "live_options.h"
#include "problem.h"
#include "stop_signal.h"
#include "text_output.h"

namespace kw::cli {
namespace {

constexpr const char* kProgram = "kittiwake-decode: ";

live::StopSignal* gStop = nullptr;
volatile std::sig_atomic_t gSignalled = 0;

extern "C" void StopOnSignal(int /*signal*/) {
  gSignalled = 1;
  if (gStop != nullptr) {
    gStop->Raise();
  }
}

// SIGINT and SIGTERM end reception cleanly; a closed pipe on standard
// output shows as EPIPE from write() and ends it too.
class SignalScope {
 public:
  explicit SignalScope(live::StopSignal& stop) {
    gStop = &stop;
    gSignalled = 0;
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
  }
  ~SignalScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    gStop = nullptr;
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldPipe_ {};
};

// A text file written line by line as beacons arrive: the writers format
// into memory, and each finished line goes to the file at once, so that a
// reader of the file (tail -f, a pipe) sees it and a crash loses nothing
// written before. Unlike an export it is written in place: a live session
// has no end at which a finished file could replace an older one.
class LineFile {
 public:
  static std::optional<LineFile> Open(const std::string& path, std::string& error) {
    if (path == "-") {
      return LineFile(STDOUT_FILENO, false, path);
    }
    // Through the export layer, so that "--csv /dev/stdout >> all.csv"
    // appends through the shell's descriptor instead of emptying all.csv.
    std::error_code ec;
    UniqueFd fd = OpenInPlace(path, ec);
    if (ec) {
      error = ExportMessage({path, OutputKind::InPlace, ec});
      return std::nullopt;
    }
    return LineFile(fd.Release(), true, path);
  }

  LineFile(LineFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        owned_(other.owned_),
        name_(std::move(other.name_)),
        text_(std::move(other.text_)),
        out_(TextOutput::ToString(text_)),
        error_(other.error_) {}
  LineFile& operator=(LineFile&&) = delete;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() {
    if (owned_ && fd_ >= 0) {
      ::close(fd_);
    }
  }

  TextOutput& Out() { return out_; }

  // Hands what the writers formatted to the file. False when it failed.
  bool Flush() {
    out_.Flush();
    const char* p = text_.data();
    std::size_t left = text_.size();
    while (left > 0 && error_ == 0) {
      const ssize_t written = ::write(fd_, p, left);
      if (written < 0) {
        if (errno != EINTR) {
          error_ = errno;
        }
        continue;
      }
      p += written;
      left -= static_cast<std::size_t>(written);
    }
    text_.clear();
    return error_ == 0;
  }

  bool ReaderGone() const { return error_ == EPIPE; }
  std::string ErrorText() const {
    return ExportMessage({name_, owned_ ? OutputKind::InPlace : OutputKind::StandardOutput,
                          std::error_code(error_, std::generic_category())});
  }
  bool Ok() const { return error_ == 0; }

 private:
  LineFile(int fd, bool owned, std::string name)
      : fd_(fd), owned_(owned), name_(std::move(name)), out_(TextOutput::ToString(text_)) {}

  int fd_;
  bool owned_;
  std::string name_;
  std::string text_;
  TextOutput out_;
  int error_ = 0;
};

// Where the front end meets the shared feed: beacons go to the table, every
// frame to the hex dump, states and problems to standard error.
class CommandLineOutput final : public live::LiveOutput {
 public:
  CommandLineOutput(std::ostream& err, bool quiet, LineFile* csvFile, LineFile* hexFile, char decimalSeparator,
                    std::optional<std::int64_t> count, live::StopSignal& stop)
      : err_(err), quiet_(quiet), csvFile_(csvFile), hexFile_(hexFile), count_(count), stop_(stop) {
    if (csvFile_ != nullptr) {
      csv_.emplace(csvFile_->Out(), decimalSeparator);
      csv_->WriteHeader(TableCaptions());
      Check(*csvFile_);
    }
    if (hexFile_ != nullptr) {
      hex_.emplace(hexFile_->Out());
    }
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
    if (csv_) {
      DecodeChannels(*frame.Cells, values_);
      csv_->WriteRecord(frame.RxTime, values_);
      Check(*csvFile_);
    }
    if (count_ && beacons_ >= static_cast<std::uint64_t>(*count_)) {
      done_ = true;
      stop_.Raise();
    }
  }

  void OnState(const live::LinkState& state) override {
    state_ = state;
    if (!quiet_) {
      Say(live::StatusText(state, beacons_));
    }
  }

  void OnProblem(const std::string& text) override { Say(text); }

  // Thread-safe: the submission thread reports through it too.
  void Say(const std::string& text) {
    std::lock_guard lock(mutex_);
    err_ << kProgram << text << '\n' << std::flush;
  }

  std::uint64_t Beacons() const { return beacons_; }
  bool WriteFailed() const { return failed_; }

 private:
  void Check(LineFile& file) {
    if (file.Flush() || done_) {
      return;
    }
    done_ = true;
    stop_.Raise();
    // Whoever read standard output went away (a pipe into head): that is
    // an end like any other, not a failure.
    if (!file.ReaderGone()) {
      failed_ = true;
      Say(file.ErrorText());
    }
  }

  std::ostream& err_;
  bool quiet_;
  LineFile* csvFile_;
  LineFile* hexFile_;
  std::optional<CsvWriter> csv_;
  std::optional<HexDumpWriter> hex_;
  std::optional<std::int64_t> count_;
  live::StopSignal& stop_;
  ChannelValues values_{};
  std::uint64_t beacons_ = 0;
  bool done_ = false;
  bool failed_ = false;
  live::LinkState state_;
  std::mutex mutex_;
};

std::unique_ptr<live::ByteSource> MakeSource(const LiveOptions& live) {
  if (live.KissTcp) {
    const auto address = ParseHostPort(*live.KissTcp);
    return live::MakeTcpSource(address->Host, address->Port);
  }
  if (live.Serial) {
    const auto port = ParseSerialPort(*live.Serial);
    return live::MakeSerialSource(port->Device, port->Baud);
  }
  return live::MakeDescriptorSource(STDIN_FILENO, "standard input");
}

}  // namespace

ExitStatus RunLive(const DecodeOptions& options, std::ostream& err) {
  const LiveOptions& live = options.Live;
  // With no output named, the table goes to standard output: watching a
  // pass scroll by is the point of running it.
  const std::optional<std::string> csvPath = options.CsvPath || options.HexPath ? options.CsvPath : std::string("-");

  std::string error;
  std::optional<LineFile> csvFile = csvPath ? LineFile::Open(*csvPath, error) : std::nullopt;
  std::optional<LineFile> hexFile =
      error.empty() && options.HexPath ? LineFile::Open(*options.HexPath, error) : std::nullopt;
  if (!error.empty()) {
    err << kProgram << error << '\n';
    return ExitStatus::Failure;
  }

  live::StopSignal stop;
  SignalScope signals(stop);
  CommandLineOutput output(err, options.Quiet, csvFile ? &*csvFile : nullptr, hexFile ? &*hexFile : nullptr,
                           options.DecimalComma ? ',' : '.', live.Count, stop);

  std::optional<live::DailyRecorder> recorder;
  if (live.RecordLog) {
    recorder.emplace(*live.RecordLog);
  }
  std::unique_ptr<live::FrameSubmitter> submitter;
  if (live.SubmitUrl) {
    live::SubmitConfig config;
    config.Url = *live.SubmitUrl;
    config.NoradId = *live.Norad;
    config.Callsign = *live.Callsign;
    const auto position = live::ParsePosition(*live.Position);
    config.Latitude = position->first;
    config.Longitude = position->second;
    config.QueueFile = live.SubmitQueue ? std::filesystem::path(*live.SubmitQueue) : live::DefaultSubmitQueue();
    submitter = std::make_unique<live::FrameSubmitter>(
        config, [&output](const std::string& text) { output.Say("submission: " + text); });
    if (const Problem problem = submitter->Start(); !problem.Ok()) {
      err << kProgram << Describe(problem) << '\n';
      return ExitStatus::Failure;
    }
  }

  live::LiveFeed feed(output, recorder ? &*recorder : nullptr, submitter.get());
  const auto source = MakeSource(live);
  live::RunLink(*source, feed, stop);

  if (submitter && gSignalled == 0) {
    // A short grace for what is still on its way, unless the user asked to
    // stop now; the rest waits in the queue file for the next run.
    submitter->WaitUntilSent(std::chrono::seconds(5));
  }
  submitter.reset();
  const live::LiveCounts& counts = feed.Counts();
  if (!options.Quiet) {
    err << source->Name() << ": " << counts.Frames << " frames, " << counts.Beacons << " beacons, "
        << counts.TimestampFrames << " time-stamp frames, " << counts.Skipped
        << " frames of other ports or commands skipped, " << counts.TooLong << " too long and " << counts.CutByLoss
        << " cut by a lost connection dropped, " << counts.BytesSkipped << " bytes skipped\n";
    if (recorder && !recorder->CurrentFile().empty()) {
      err << "recorded into " << recorder->CurrentFile().string() << '\n';
    }
  }
  return output.WriteFailed() ? ExitStatus::Failure : ExitStatus::Success;
}

}  // namespace kw::cli
