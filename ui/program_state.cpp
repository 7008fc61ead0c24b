#include "program_state.h"

#include <QFile>
#include <algorithm>

#include "archive_hex.h"
#include "beacon_decoder.h"
#include "hex_writer.h"
#include "local_path.h"
#include "output_path.h"
#include "text_output.h"

namespace kw::ui {

QString FromBytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

// The message is worded where the command line words it; only the path in
// it is in the file system's encoding.
QString StatusText(const ExportResult& result) { return FromLocalPath(ExportMessage(result)); }

}  // namespace

std::int32_t ProgramState::RecordCount() const {
  if (archive_) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(archive_->Count(), INT32_MAX));
  }
  return session_.RecordCount();
}

const TelemetryRecord& ProgramState::Record(int number) const {
  if (!archive_) {
    return session_.Store().Slot(number);
  }
  if (number < 1 || number > archive_->Count()) {
    archiveRecord_ = {};
    archiveRecordNumber_ = 0;
  } else if (archiveRecordNumber_ != number) {
    archive_->Decode(number, archiveRecord_);
    archiveRecordNumber_ = number;
  }
  return archiveRecord_;
}

void ProgramState::ShowArchive(archive::ArchiveRecords records, const QString& file, archive::ArchiveLocation location,
                               archive::BeaconQuery query) {
  archive_ = std::make_unique<archive::ArchiveRecords>(std::move(records));
  archiveLocation_ = std::move(location);
  archiveQuery_ = std::move(query);
  archiveRecordNumber_ = 0;
  // Exports and snapshots are named after the archive, and never replace it.
  currentFile_ = file;
  inputFiles_ = QStringList{file};
}

void ProgramState::CloseArchive() {
  archive_.reset();
  archiveRecordNumber_ = 0;
}

void ProgramState::SetInputFileList(QStringList paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
  inputFiles_ = std::move(paths);
}

template <typename Write>
QString ProgramState::ExportBeside(std::string_view extension, Write write) const {
  if (currentFile_.isEmpty()) {
    return StatusText(ExportResult::NoInput());
  }
  // Named as the command line names it, except that the window never writes
  // over a log it has read: that name gets the extension once more.
  std::vector<std::string> logs;
  for (const QString& path : inputFiles_) {
    logs.push_back(LocalPath(path));
  }
  const OutputChoice choice = ChooseOutputPath(LocalPath(currentFile_), extension, logs);
  QString status = StatusText(write(choice.Path));
  if (!choice.Avoided.empty()) {
    status += QStringLiteral(" (not ") + FromLocalPath(choice.Avoided) + QStringLiteral(": a log of this open)");
  }
  return status;
}

QString ProgramState::WriteCsv() const {
  if (archive_) {
    // Streamed from the frames: a range of any length, the same bytes as
    // kittiwake-archive export.
    return ExportBeside(".csv", [this](std::string path) {
      TextOutput out = TextOutput::ToFile(std::move(path));
      CsvWriter writer(out, format_.DecimalSeparator);
      writer.WriteHeader(TableCaptions());
      TelemetryRecord record;
      for (std::int64_t k = 1; k <= archive_->Count() && !out.Failed(); ++k) {
        archive_->Decode(k, record);
        writer.WriteRecord(record.RxTime, record.Values);
      }
      return out.Commit();
    });
  }
  return ExportBeside(".csv", [this](std::string path) {
    return WriteCsvTo(std::move(path), TableCaptions(), session_.Store().Records(), format_.DecimalSeparator);
  });
}

QString ProgramState::WriteTlm(int recordOnView) const {
  const TelemetryRecord* record = RecordCount() > 0 ? &Record(recordOnView) : nullptr;
  return ExportBeside(".tlm",
                      [&](std::string path) { return WriteTlmTo(std::move(path), TlmRowsFor(record, format_)); });
}

QString ProgramState::WriteHex() const {
  if (archive_) {
    // Every frame of the range, as kittiwake-archive export --hex writes
    // it: the view holds the beacons only, so the dump is read from the
    // archive as it stands now.
    QString problem;
    QString note;
    QString status = ExportBeside(".hex", [&](std::string path) {
      TextOutput out = TextOutput::ToFile(std::move(path));
      HexDumpWriter writer(out);
      try {
        auto source = archive::Archive::Open(archiveLocation_, archive::Archive::Access::Read);
        note =
            QString::fromStdString(archive::CutFramesNote(archive::WriteHexDump(*source, archiveQuery_, writer).Cut));
      } catch (const archive::ArchiveError& error) {
        problem = FromLocalPath(Describe(error.Cause()));
        return ExportResult::NoInput();  // not committed: an earlier file stays as it was
      }
      return out.Commit();
    });
    if (!problem.isEmpty()) {
      return problem;
    }
    return note.isEmpty() ? status : status + QStringLiteral(" (") + note + QLatin1Char(')');
  }
  return ExportBeside(".hex", [this](std::string path) { return WriteHexTo(std::move(path), session_.Frames()); });
}

}  // namespace kw::ui
