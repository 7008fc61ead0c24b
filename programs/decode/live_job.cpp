#include "live_job.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "beacon_decoder.h"
#include "csv_writer.h"
#include "export_result.h"
#include "file_replacement.h"
#include "hex_writer.h"
#include "live_feed.h"
#include "live_options.h"
#include "problem.h"
#include "receiver.h"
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
// shows as EPIPE from write() and ends it too.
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
  }
  ~SignalScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
    gReceiver = nullptr;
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
                    std::optional<std::int64_t> count)
      : err_(err),
        quiet_(quiet),
        csvFile_(csvFile),
        hexFile_(hexFile),
        decimalSeparator_(decimalSeparator),
        count_(count) {}

  // The receiver this output ends when it is done.
  void EndsThrough(live::Receiver& receiver) { receiver_ = &receiver; }

  // The table's header, once a closed pipe can no longer kill the program.
  void Begin() {
    if (csvFile_ != nullptr) {
      csv_.emplace(csvFile_->Out(), decimalSeparator_);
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
      receiver_->Finish();
    }
  }

  void OnState(const live::LinkState& state) override {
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

  bool WriteFailed() const { return failed_; }

 private:
  void Check(LineFile& file) {
    if (file.Flush() || done_) {
      return;
    }
    done_ = true;
    receiver_->Finish();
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
  char decimalSeparator_;
  std::optional<CsvWriter> csv_;
  std::optional<HexDumpWriter> hex_;
  std::optional<std::int64_t> count_;
  live::Receiver* receiver_ = nullptr;
  ChannelValues values_{};
  std::uint64_t beacons_ = 0;
  bool done_ = false;
  bool failed_ = false;
  std::mutex mutex_;
};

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

  CommandLineOutput output(err, options.Quiet, csvFile ? &*csvFile : nullptr, hexFile ? &*hexFile : nullptr,
                           options.DecimalComma ? ',' : '.', live.Count);
  live::Receiver receiver(output);
  output.EndsThrough(receiver);
  SignalScope signals(receiver);
  output.Begin();
  if (const Problem problem = receiver.Start(ToLiveConfig(live)); !problem.Ok()) {
    err << kProgram << Describe(problem) << '\n';
    return ExitStatus::Failure;
  }
  const live::ReceiverSummary summary = receiver.Wait();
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
  return output.WriteFailed() ? ExitStatus::Failure : ExitStatus::Success;
}

}  // namespace kw::cli
