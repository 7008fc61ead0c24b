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
#include "hex_writer.h"
#include "line_file.h"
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

  // After the session: a last try of the lines still waiting, and whether
  // every line reached its file.
  bool AllWritten() {
    bool all = true;
    for (LineFile* file : {csvFile_, hexFile_}) {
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
  bool done_ = false;
  std::mutex mutex_;
};

}  // namespace

ExitStatus RunLive(const DecodeOptions& options, std::ostream& err) {
  const LiveOptions& live = options.Live;
  // With no output named, the table goes to standard output: watching a
  // pass scroll by is the point of running it.
  const std::optional<std::string> csvPath = options.CsvPath || options.HexPath ? options.CsvPath : std::string("-");

  if (const std::optional<Problem> conflict = LiveOutputConflict(live, csvPath, options.HexPath)) {
    err << kProgram << Describe(*conflict) << '\n';
    return ExitStatus::Usage;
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
  for (const LineFile::Opening* opening : {&csvFile, &hexFile}) {
    if (!opening->Failure.Ok()) {
      err << kProgram << Describe(opening->Failure) << '\n';
      return opening->NotOurs ? ExitStatus::Usage : ExitStatus::Failure;
    }
  }

  CommandLineOutput output(err, options.Quiet, csvFile.File.get(), hexFile.File.get(), decimalSeparator, live.Count);
  live::Receiver receiver(output);
  output.EndsThrough(receiver);
  SignalScope signals(receiver);
  output.Begin();
  if (const Problem problem = receiver.Start(ToLiveConfig(live)); !problem.Ok()) {
    err << kProgram << Describe(problem) << '\n';
    return ExitStatus::Failure;
  }
  const live::ReceiverSummary summary = receiver.Wait();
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
