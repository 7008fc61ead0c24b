#include "decode_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "beacon_decoder.h"
#include "csv_writer.h"
#include "export_result.h"
#include "hex_writer.h"
#include "kiss_log_reader.h"
#include "output_path.h"
#include "text_output.h"
#include "tlm_writer.h"

namespace kw::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kittiwake-decode: ";
const std::string kStandardOutputPath = "/dev/stdout";

struct OutputPlan {
  std::optional<std::string> Csv;
  std::optional<std::string> Tlm;
  std::optional<std::string> Hex;
};

OutputPlan PlanOutputs(const DecodeOptions& options) {
  if (options.AnyOutputNamed()) {
    return {options.CsvPath, options.TlmPath, options.HexPath};
  }
  // Named as the window names its exports: after the last log read.
  std::string base = options.Logs.back();
  if (options.OutDir) {
    base = (fs::path(*options.OutDir) / fs::path(base).filename()).string();
  }
  return {DeriveOutputPath(base, ".csv"), DeriveOutputPath(base, ".tlm"), DeriveOutputPath(base, ".hex")};
}

// An output must never replace one of the logs it is made from, however the
// two paths are spelled.
std::optional<std::string> ClobberedLog(const std::string& output, const std::vector<std::string>& logs) {
  if (output == "-") {
    return std::nullopt;
  }
  for (const std::string& log : logs) {
    std::error_code ec;
    if (output == log || fs::equivalent(output, log, ec)) {
      return log;
    }
  }
  return std::nullopt;
}

// Whether two names lead to one existing file (fs::equivalent gives up on
// devices and pipes).
bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Two outputs in one file would leave only the one committed last. The null
// device takes any number of them.
bool SameFile(const std::string& a, const std::string& b) {
  const std::string& first = a == "-" ? kStandardOutputPath : a;
  const std::string& second = b == "-" ? kStandardOutputPath : b;
  if (SameExistingFile(first, second)) {
    return !SameExistingFile(first, "/dev/null");
  }
  // Files that do not exist yet: compare where they would be.
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(first, ec), ec);
  const fs::path q = fs::weakly_canonical(fs::absolute(second, ec), ec);
  return first == second || (!ec && p == q);
}

// Notes written to standard output would land inside an output that is
// standard output under another name (/dev/stdout, /dev/fd/1, a FIFO).
bool IsStandardOutput(const std::string& path) {
  if (path == "-") {
    return true;
  }
  return SameExistingFile("/dev/stdout", path);
}

TextOutput OpenOutput(const std::string& path) {
  return path == "-" ? TextOutput::ToStdout() : TextOutput::ToFile(path);
}

// Decodes each beacon once and hands it to the table and the sheet.
class StreamingSink final : public FrameSink {
 public:
  // `wantedRecord` is the record to keep for the sheet, 0 for none.
  StreamingSink(CsvWriter* csv, std::int64_t wantedRecord) : csv_(csv), wanted_(wantedRecord) {}

  void OnFrame(const Frame& frame) override {
    if (frame.Kind != FrameKind::Beacon) {
      return;
    }
    ++count_;
    const bool keep = count_ == wanted_;
    if (csv_ == nullptr && !keep) {
      return;  // only counted: a hex dump alone needs no values
    }
    DecodeChannels(*frame.Cells, current_.Values);
    if (csv_ != nullptr) {
      csv_->WriteRecord(frame.RxTime, current_.Values);
    }
    if (keep) {
      kept_ = current_;
      kept_->RxTime.assign(frame.RxTime);
      kept_->BeaconText.assign(BeaconTextOf(*frame.Cells));
    }
  }

  std::int64_t Count() const { return count_; }
  const std::optional<TelemetryRecord>& Kept() const { return kept_; }

 private:
  CsvWriter* csv_;
  std::int64_t wanted_;
  std::int64_t count_ = 0;
  TelemetryRecord current_;
  std::optional<TelemetryRecord> kept_;
};

void PrintSummary(std::ostream& err, const std::string& log, const ReadStats& stats) {
  err << log << ": " << stats.Frames << " frames, " << stats.Beacons << " beacons, " << stats.TimestampFrames
      << " time-stamp frames, " << stats.BytesSkipped << " bytes skipped";
  if (stats.BadLines > 0) {
    err << ", " << stats.BadLines << " lines not frames";
  }
  err << "\n";
}

// Lines of a frame export that held no frame: never passed over in silence,
// even with --quiet, though the rest of the file is decoded.
void PrintProblems(std::ostream& err, const ReadResult& result) {
  for (const std::string& problem : result.Problems) {
    err << kProgram << problem << "\n";
  }
  if (result.Stats.BadLines > result.Problems.size()) {
    err << kProgram << "... and " << result.Stats.BadLines - result.Problems.size()
        << " more lines that are not frame lines\n";
  }
}

}  // namespace

ExitStatus RunDecode(const DecodeOptions& options, std::ostream& out, std::ostream& err) {
  const OutputPlan plan = PlanOutputs(options);
  std::vector<std::string> named;
  for (const auto* path : {&plan.Csv, &plan.Tlm, &plan.Hex}) {
    if (*path) {
      if (auto log = ClobberedLog(**path, options.Logs)) {
        err << kProgram << **path << " would replace the log " << *log << "\n";
        return ExitStatus::Usage;
      }
      for (const std::string& other : named) {
        if (SameFile(**path, other)) {
          err << kProgram << **path << " and " << other << " are the same file: give each output its own\n";
          return ExitStatus::Usage;
        }
      }
      named.push_back(**path);
    }
  }
  const bool dataOnStdout = std::any_of(named.begin(), named.end(), IsStandardOutput);
  std::ostream& notes = dataOnStdout ? err : out;
  const char decimalSeparator = options.DecimalComma ? ',' : '.';

  // Every output is opened (as a temporary file) before any log is read:
  // one that cannot even be created is reported before hours of decoding,
  // not after. None replaces anything until it is committed.
  std::optional<TextOutput> csvOut;
  std::optional<CsvWriter> csv;
  if (plan.Csv) {
    csvOut.emplace(OpenOutput(*plan.Csv));
    csv.emplace(*csvOut, decimalSeparator);
    csv->WriteHeader(TableCaptions());
  }
  std::optional<TextOutput> tlmOut;
  if (plan.Tlm) {
    tlmOut.emplace(OpenOutput(*plan.Tlm));
  }
  std::optional<TextOutput> hexOut;
  std::optional<HexDumpWriter> hex;
  if (plan.Hex) {
    hexOut.emplace(OpenOutput(*plan.Hex));
    hex.emplace(*hexOut);
  }
  for (auto* output : {&csvOut, &tlmOut, &hexOut}) {
    if (*output && (*output)->Failed()) {
      err << kProgram << ExportMessage((*output)->Result()) << "\n";
      return ExitStatus::Failure;
    }
  }

  ExitStatus status = ExitStatus::Success;
  bool anyLogRead = false;
  // One reader for the set: the reception time carries over from log to log.
  KissLogReader reader;
  StreamingSink sink(csv ? &*csv : nullptr, plan.Tlm ? options.Record : 0);
  reader.AddSink(sink);
  if (hex) {
    reader.AddSink(*hex);
  }
  for (const std::string& log : options.Logs) {
    // A named pipe on the command line is named on purpose and read as it
    // comes; devices and the like are refused as in the window. ("-" is
    // standard input, read live.)
    const ReadResult result = reader.ReadFile(log, FileKinds::RegularOrFifo);
    if (!result.Ok()) {
      err << kProgram << Describe(result.Error) << "\n";
      status = ExitStatus::Failure;
    }
    anyLogRead = anyLogRead || result.Opened;
    PrintProblems(err, result);
    if (result.Opened && !options.Quiet) {
      PrintSummary(err, log, result.Stats);
    }
  }
  if (!anyLogRead) {
    // Outputs made from nothing would only wipe out earlier good ones.
    err << kProgram << "no log could be read: nothing written\n";
    return ExitStatus::Failure;
  }

  const auto commit = [&](TextOutput& output) {
    const ExportResult result = output.Commit();
    if (!result.Ok()) {
      err << kProgram << ExportMessage(result) << "\n";
      status = ExitStatus::Failure;
    } else if (!options.Quiet && result.Kind != OutputKind::StandardOutput) {
      notes << ExportMessage(result) << "\n";
    }
  };
  if (csvOut) {
    commit(*csvOut);
  }
  if (tlmOut) {
    if (sink.Kept()) {
      FormatOptions format;
      format.DecimalSeparator = decimalSeparator;
      WriteTlmSheet(*tlmOut, TlmRowsFor(&*sink.Kept(), format));
      commit(*tlmOut);
    } else {
      tlmOut.reset();  // an earlier sheet of that name stays as it was
      // A sheet asked for by name is missing; the default one is only left
      // out, since a log without beacons is no error.
      const bool asked = options.TlmPath || options.RecordNamed;
      if (asked || !options.Quiet) {
        err << kProgram << "no record " << options.Record << " for " << *plan.Tlm << ": the logs hold " << sink.Count()
            << " records" << (asked ? "" : ", so no sheet was written") << "\n";
      }
      if (asked) {
        status = ExitStatus::Failure;
      }
    }
  }
  if (hexOut) {
    commit(*hexOut);
  }
  return status;
}

}  // namespace kw::cli
