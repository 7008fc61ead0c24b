/*
 * Runs one command-line decode from options to exit status. It first plans the CSV, TLM and HEX
 * paths and refuses any that would replace an input log. It then opens the CSV and HEX outputs and
 * stops if either cannot be created. All logs stream through a single KissLogReader: a sink
 * decodes each beacon for the CSV table and keeps the one record the TLM sheet needs, and a
 * HexDumpWriter sink gets every frame. Afterwards each output is committed and reported, and the
 * TLM sheet is written only then, from the kept record; notes go to the error stream whenever data
 * goes to standard output.
 */
#include "decode_job.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "beacon_decoder.h"
#include "csv_writer.h"
#include "export_status.h"
#include "hex_writer.h"
#include "kiss_log_reader.h"
#include "output_path.h"
#include "text_output.h"
#include "tlm_writer.h"

namespace kw::cli {
namespace {

namespace fs = std::filesystem;

// Prefix of every error message this file writes to the error stream.
constexpr const char* kProgram = "kittiwake-decode: ";

// An empty path means that output is not written at all.
struct OutputPlan {
  std::optional<std::string> Csv;
  std::optional<std::string> Tlm;
  std::optional<std::string> Hex;
};

// If any output is named, only the named ones are written and the rest stay empty. Otherwise all
// three are derived from the last log, inside OutDir when given: logs a/p1.kss and b/p2.kss with
// OutDir out give the base out/p2.kss.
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
  // Standard output can never be one of the logs.
  if (output == "-") {
    return std::nullopt;
  }
  for (const std::string& log : logs) {
    std::error_code ec;
    // Plain equality catches identical spellings. With an error_code, equivalent does not throw:
    // when a path does not exist yet it reports no match, so a new output file passes.
    if (output == log || fs::equivalent(output, log, ec)) {
      return log;
    }
  }
  return std::nullopt;
}

TextOutput OpenOutput(const std::string& path) {
  return path == "-" ? TextOutput::ToStdout() : TextOutput::ToFile(path);
}

// Decodes each beacon once and hands it to the table and the sheet.
class StreamingSink final : public FrameSink {
 public:
  // `wantedRecord` is the record to keep for the sheet, 0 for none.
  StreamingSink(CsvWriter* csv, std::int64_t wantedRecord) : csv_(csv), wanted_(wantedRecord) {}

  // Record numbers start at 1 because count_ is raised before the comparison, so a wanted record
  // of 0 never matches.
  void OnFrame(const Frame& frame) override {
    if (frame.Kind != FrameKind::Beacon) {
      return;
    }
    // Every beacon is counted, decoded or not, so Count() in the missing-record message is the
    // number of beacons the logs hold.
    ++count_;
    const bool keep = count_ == wanted_;
    if (csv_ == nullptr && !keep) {
      return;  // only counted: a hex dump alone needs no values
    }
    // current_ is reused for every beacon so the values need no new record each time.
    DecodeChannels(*frame.Cells, current_.Values);
    if (csv_ != nullptr) {
      csv_->WriteRecord(frame.RxTime, current_.Values);
    }
    if (keep) {
      // Only the kept copy gets the reception time and beacon text; current_ carries values alone.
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
      << " time-stamp frames, " << stats.BytesSkipped << " bytes skipped\n";
}

}  // namespace

ExitStatus RunDecode(const DecodeOptions& options, std::ostream& out, std::ostream& err) {
  const OutputPlan plan = PlanOutputs(options);
  // Every planned path is checked before any output is opened.
  for (const auto* path : {&plan.Csv, &plan.Tlm, &plan.Hex}) {
    if (*path) {
      if (auto log = ClobberedLog(**path, options.Logs)) {
        err << kProgram << **path << " would replace the log " << *log << "\n";
        return ExitStatus::Usage;
      }
    }
  }
  // With data on standard output, the written-file notes go to the error stream so they do not mix
  // into the data.
  const bool dataOnStdout = (plan.Csv && *plan.Csv == "-") || (plan.Tlm && *plan.Tlm == "-") ||
                            (plan.Hex && *plan.Hex == "-");
  std::ostream& notes = dataOnStdout ? err : out;
  const char decimalSeparator = options.DecimalComma ? ',' : '.';

  std::optional<TextOutput> csvOut;
  std::optional<CsvWriter> csv;
  if (plan.Csv) {
    csvOut.emplace(OpenOutput(*plan.Csv));
    csv.emplace(*csvOut, decimalSeparator);
    // The header goes out before the reader delivers any record.
    csv->WriteHeader(TableCaptions());
  }
  std::optional<TextOutput> hexOut;
  std::optional<HexDumpWriter> hex;
  if (plan.Hex) {
    hexOut.emplace(OpenOutput(*plan.Hex));
    hex.emplace(*hexOut);
  }

  // An output that cannot even be created is reported before hours of
  // decoding, not after.
  for (const auto* output : {csvOut ? &*csvOut : nullptr, hexOut ? &*hexOut : nullptr}) {
    // A creation failure is already visible here, right after opening, before any log is read.
    if (output != nullptr && output->Failed()) {
      err << kProgram << NotWrittenStatus(output->Path(), output->ErrorText()) << "\n";
      return ExitStatus::Failure;
    }
  }

  ExitStatus status = ExitStatus::Success;
  // One reader for the set: the reception time carries over from log to log.
  KissLogReader reader;
  // The record is kept only when a TLM sheet is planned; 0 means keep none.
  StreamingSink sink(csv ? &*csv : nullptr, plan.Tlm ? options.Record : 0);
  reader.AddSink(sink);
  if (hex) {
    reader.AddSink(*hex);
  }
  for (const std::string& log : options.Logs) {
    // A log that fails marks the run as failed, but the following logs are still read. The summary
    // needs only that the file was opened.
    const ReadResult result = reader.ReadFile(log);
    if (!result.Ok()) {
      err << kProgram << result.Error << "\n";
      status = ExitStatus::Failure;
    }
    if (result.Opened && !options.Quiet) {
      PrintSummary(err, log, result.Stats);
    }
  }

  // Commit finishes an output. The written note is skipped for standard output, while a failed
  // commit is reported and fails the run.
  const auto report = [&](TextOutput& output) {
    if (output.Commit()) {
      if (!options.Quiet && output.Path() != "standard output") {
        notes << WrittenStatus(output.Path()) << "\n";
      }
    } else {
      err << kProgram << NotWrittenStatus(output.Path(), output.ErrorText()) << "\n";
      status = ExitStatus::Failure;
    }
  };
  if (csvOut) {
    report(*csvOut);
  }
  // The TLM output is opened only now, once reading has shown whether the wanted record exists.
  if (plan.Tlm) {
    if (!sink.Kept()) {
      err << kProgram << "no record " << options.Record << " for " << *plan.Tlm << ": the logs hold "
          << sink.Count() << " records\n";
      status = ExitStatus::Failure;
    } else {
      FormatOptions format;
      // The sheet uses the same decimal separator as the CSV table.
      format.DecimalSeparator = decimalSeparator;
      const TlmRows rows = TlmRowsFor(&*sink.Kept(), format);
      TextOutput tlmOut = OpenOutput(*plan.Tlm);
      WriteTlmSheet(tlmOut, rows);
      report(tlmOut);
    }
  }
  if (hexOut) {
    report(*hexOut);
  }
  // Success only if no log, output or record step failed.
  return status;
}

}  // namespace kw::cli
