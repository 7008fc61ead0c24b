#include "program_state.h"

#include <QFile>
#include <algorithm>

#include "archive_source.h"
#include "local_path.h"
#include "log_source.h"
#include "output_set.h"
#include "text_output.h"
#include "tlm_writer.h"

namespace kw::ui {

QString FromBytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

// The message is worded where the command line words it; only the path in
// it is in the file system's encoding.
QString StatusText(const ExportResult& result) { return FromLocalPath(ExportMessage(result)); }

}  // namespace

ProgramState::ProgramState(FormatOptions format)
    : format_(std::move(format)), source_(std::make_unique<LogSource>(session_)) {}

ProgramState::~ProgramState() = default;

void ProgramState::SetSource(std::unique_ptr<RecordSource> source) { source_ = std::move(source); }

const archive::ArchiveRecords* ProgramState::ArchiveView() const {
  const auto* range = dynamic_cast<const ArchiveSource*>(source_.get());
  return range != nullptr ? &range->Records() : nullptr;
}

void ProgramState::SetInputFileList(QStringList paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
  inputFiles_ = std::move(paths);
}

// Named as the command line names it, except that the window, which cannot
// ask, never writes over a file it has read: that name gets the extension
// once more. `write` fills the output.
template <typename Write>
QString ProgramState::ExportBeside(OutputRole role, Write write) const {
  if (currentFile_.isEmpty()) {
    return StatusText(ExportResult::NoInput());
  }
  std::vector<ExportInput> inputs;
  for (const QString& path : inputFiles_) {
    inputs.push_back({LocalPath(path), source_->Inputs()});
  }
  OutputSet outputs(std::move(inputs));
  outputs.AddBeside(role, LocalPath(currentFile_), OutputSet::Clash::AnotherName);
  if (const std::optional<ExportResult> failed = outputs.Open()) {
    return StatusText(*failed);
  }
  const WriteOutcome outcome = write(outputs.Out(role));
  if (!outcome.Failure.Ok()) {
    outputs.Discard(role);  // an earlier file of that name stays as it was
    return FromLocalPath(Describe(outcome.Failure));
  }
  QString status = StatusText(outputs.Commit(role));
  if (const std::string& avoided = outputs.Avoided(role); !avoided.empty()) {
    status += QStringLiteral(" (not ") + FromLocalPath(avoided) + QStringLiteral(": a log of this open)");
  }
  if (!outcome.Note.empty()) {
    status += QStringLiteral(" (") + QString::fromStdString(outcome.Note) + QLatin1Char(')');
  }
  return status;
}

QString ProgramState::WriteCsv() const {
  return ExportBeside(OutputRole::Table,
                      [this](TextOutput& out) { return source_->WriteTable(out, format_.DecimalSeparator); });
}

QString ProgramState::WriteTlm(int recordOnView) const {
  const TelemetryRecord* record = RecordCount() > 0 ? &Record(recordOnView) : nullptr;
  return ExportBeside(OutputRole::Sheet, [&](TextOutput& out) {
    WriteTlmSheet(out, TlmRowsFor(record, format_));
    return WriteOutcome{};
  });
}

QString ProgramState::WriteHex() const {
  return ExportBeside(OutputRole::Dump, [this](TextOutput& out) { return source_->WriteDump(out); });
}

}  // namespace kw::ui
