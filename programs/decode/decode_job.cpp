#include "decode_job.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "beacon_decoder.h"
#include "csv_writer.h"
#include "event_json.h"
#include "export_result.h"
#include "hex_writer.h"
#include "kiss_log_reader.h"
#include "limit_evaluator.h"
#include "limits_file.h"
#include "output_set.h"
#include "read_problems.h"
#include "text_output.h"
#include "tlm_writer.h"

namespace kw::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kittiwake-decode: ";

// The table, the sheet and the dump as named, or all three beside the last
// log read (in --out-dir when given), as the window names its exports.
OutputSet PlanOutputs(const DecodeOptions& options) {
  std::vector<ExportInput> logs;
  for (const std::string& log : options.Logs) {
    logs.push_back({log, InputKind::Log});
  }
  OutputSet outputs(std::move(logs));
  if (options.AnyOutputNamed()) {
    const std::pair<OutputRole, const std::optional<std::string>*> named[] = {
        {OutputRole::Table, &options.CsvPath},
        {OutputRole::Sheet, &options.TlmPath},
        {OutputRole::Dump, &options.HexPath},
        {OutputRole::Events, &options.EventsPath}};
    for (const auto& [role, path] : named) {
      if (*path) {
        outputs.Add(role, **path);
      }
    }
    return outputs;
  }
  std::string base = options.Logs.back();
  if (options.OutDir) {
    base = (fs::path(*options.OutDir) / fs::path(base).filename()).string();
  }
  for (const OutputRole role : {OutputRole::Table, OutputRole::Sheet, OutputRole::Dump}) {
    outputs.AddBeside(role, base);
  }
  return outputs;
}

// The limit events of a batch, a JSON line each, in the order of the beacons.
class EventLines {
 public:
  EventLines(limits::LimitEvaluator& evaluator, TextOutput& out) : evaluator_(evaluator), out_(out) {}

  void Check(std::int64_t record, std::string_view time, const ChannelValues& values) {
    events_.clear();
    evaluator_.Evaluate(record, time, values, events_);
    for (const limits::LimitEvent& event : events_) {
      out_.Append(limits::EventJson(event));
      out_.Append("\n");
    }
  }

 private:
  limits::LimitEvaluator& evaluator_;
  TextOutput& out_;
  std::vector<limits::LimitEvent> events_;  // kept, so that a quiet beacon allocates nothing
};

// Decodes each beacon once and hands it to the table, the sheet and the
// limits.
class StreamingSink final : public FrameSink {
 public:
  // `wantedRecord` is the record to keep for the sheet, 0 for none.
  StreamingSink(CsvWriter* csv, std::int64_t wantedRecord, EventLines* events)
      : csv_(csv), wanted_(wantedRecord), events_(events) {}

  void OnFrame(const Frame& frame) override {
    if (frame.Kind != FrameKind::Beacon) {
      return;
    }
    ++count_;
    const bool keep = count_ == wanted_;
    if (csv_ == nullptr && events_ == nullptr && !keep) {
      return;  // only counted: a hex dump alone needs no values
    }
    DecodeChannels(*frame.Cells, current_.Values);
    if (csv_ != nullptr) {
      csv_->WriteRecord(frame.RxTime, current_.Values);
    }
    if (events_ != nullptr) {
      events_->Check(count_, frame.RxTime, current_.Values);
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
  EventLines* events_;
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

void PrintProblems(std::ostream& err, const ReadResult& result) {
  PrintReadProblems(err, kProgram, result.Problems, result.Stats.BadLines);
}

}  // namespace

ExitStatus RunDecode(const DecodeOptions& options, std::ostream& out, std::ostream& err) {
  OutputSet outputs = PlanOutputs(options);
  if (const auto conflict = outputs.Conflict()) {
    err << kProgram << Describe(*conflict) << "\n";
    return ExitStatus::Usage;
  }
  std::ostream& notes = outputs.DataOnStandardOutput() ? err : out;
  const char decimalSeparator = options.DecimalComma ? ',' : '.';

  std::optional<limits::LimitEvaluator> evaluator;
  if (options.LimitsPath) {
    auto read = limits::ReadLimitsFile(*options.LimitsPath);
    if (const auto* problem = std::get_if<Problem>(&read)) {
      err << kProgram << Describe(*problem) << "\n";
      return ExitStatus::Failure;
    }
    evaluator.emplace(std::move(std::get<limits::LimitModel>(read)));
  }

  // Every output is opened (as a temporary file) before any log is read.
  if (const auto failed = outputs.Open()) {
    err << kProgram << ExportMessage(*failed) << "\n";
    return ExitStatus::Failure;
  }
  std::optional<CsvWriter> csv;
  if (outputs.Has(OutputRole::Table)) {
    csv.emplace(outputs.Out(OutputRole::Table), decimalSeparator);
    csv->WriteHeader(TableCaptions());
  }
  std::optional<HexDumpWriter> hex;
  if (outputs.Has(OutputRole::Dump)) {
    hex.emplace(outputs.Out(OutputRole::Dump));
  }

  ExitStatus status = ExitStatus::Success;
  bool anyLogRead = false;
  // One reader for the set: the reception time carries over from log to log.
  KissLogReader reader;
  std::optional<EventLines> events;
  if (evaluator && outputs.Has(OutputRole::Events)) {
    events.emplace(*evaluator, outputs.Out(OutputRole::Events));
  }
  StreamingSink sink(csv ? &*csv : nullptr, outputs.Has(OutputRole::Sheet) ? options.Record : 0,
                     events ? &*events : nullptr);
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

  const auto commit = [&](OutputRole role) {
    const ExportResult result = outputs.Commit(role);
    if (!result.Ok()) {
      err << kProgram << ExportMessage(result) << "\n";
      status = ExitStatus::Failure;
    } else if (!options.Quiet && result.Kind != OutputKind::StandardOutput) {
      notes << ExportMessage(result) << "\n";
    }
  };
  if (outputs.Has(OutputRole::Table)) {
    commit(OutputRole::Table);
  }
  if (outputs.Has(OutputRole::Sheet)) {
    if (sink.Kept()) {
      FormatOptions format;
      format.DecimalSeparator = decimalSeparator;
      WriteTlmSheet(outputs.Out(OutputRole::Sheet), TlmRowsFor(&*sink.Kept(), format));
      commit(OutputRole::Sheet);
    } else {
      outputs.Discard(OutputRole::Sheet);  // an earlier sheet of that name stays as it was
      // A sheet asked for by name is missing; the default one is only left
      // out, since a log without beacons is no error.
      const bool asked = options.TlmPath || options.RecordNamed;
      if (asked || !options.Quiet) {
        err << kProgram << "no record " << options.Record << " for " << outputs.PathOf(OutputRole::Sheet)
            << ": the logs hold " << sink.Count() << " records" << (asked ? "" : ", so no sheet was written") << "\n";
      }
      if (asked) {
        status = ExitStatus::Failure;
      }
    }
  }
  if (outputs.Has(OutputRole::Dump)) {
    commit(OutputRole::Dump);
  }
  if (outputs.Has(OutputRole::Events)) {
    commit(OutputRole::Events);
  }
  return status;
}

}  // namespace kw::cli
