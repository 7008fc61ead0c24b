#include "program_state.h"

#include <QFile>
#include <algorithm>

#include "archive_hex.h"
#include "beacon_decoder.h"
#include "hex_writer.h"
#include "local_path.h"
#include "output_set.h"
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

// Named as the command line names it, except that the window, which cannot
// ask, never writes over a file it has read: that name gets the extension
// once more. `write` fills the output and says whether to commit it.
template <typename Write>
QString ProgramState::ExportBeside(OutputRole role, Write write) const {
  if (currentFile_.isEmpty()) {
    return StatusText(ExportResult::NoInput());
  }
  std::vector<ExportInput> inputs;
  for (const QString& path : inputFiles_) {
    inputs.push_back({LocalPath(path), archive_ ? InputKind::Archive : InputKind::Log});
  }
  OutputSet outputs(std::move(inputs));
  outputs.AddBeside(role, LocalPath(currentFile_), OutputSet::Clash::AnotherName);
  if (const std::optional<ExportResult> failed = outputs.Open()) {
    return StatusText(*failed);
  }
  if (!write(outputs.Out(role))) {
    outputs.Discard(role);  // an earlier file of that name stays as it was
    return {};
  }
  QString status = StatusText(outputs.Commit(role));
  if (const std::string& avoided = outputs.Avoided(role); !avoided.empty()) {
    status += QStringLiteral(" (not ") + FromLocalPath(avoided) + QStringLiteral(": a log of this open)");
  }
  return status;
}

QString ProgramState::WriteCsv() const {
  return ExportBeside(OutputRole::Table, [this](TextOutput& out) {
    CsvWriter writer(out, format_.DecimalSeparator);
    writer.WriteHeader(TableCaptions());
    if (archive_) {
      // Streamed from the frames: a range of any length, the same bytes as
      // kittiwake-archive export.
      TelemetryRecord record;
      for (std::int64_t k = 1; k <= archive_->Count() && !out.Failed(); ++k) {
        archive_->Decode(k, record);
        writer.WriteRecord(record.RxTime, record.Values);
      }
    } else {
      for (const TelemetryRecord& record : session_.Store().Records()) {
        writer.WriteRecord(record.RxTime, record.Values);
      }
    }
    return true;
  });
}

QString ProgramState::WriteTlm(int recordOnView) const {
  const TelemetryRecord* record = RecordCount() > 0 ? &Record(recordOnView) : nullptr;
  return ExportBeside(OutputRole::Sheet, [&](TextOutput& out) {
    WriteTlmSheet(out, TlmRowsFor(record, format_));
    return true;
  });
}

QString ProgramState::WriteHex() const {
  if (archive_) {
    // Every frame of the range, as kittiwake-archive export --hex writes
    // it: the view holds the beacons only, so the dump is read from the
    // archive as it stands now.
    QString problem;
    QString note;
    QString status = ExportBeside(OutputRole::Dump, [&](TextOutput& out) {
      HexDumpWriter writer(out);
      try {
        auto source = archive::Archive::Open(archiveLocation_, archive::Archive::Access::Read);
        note =
            QString::fromStdString(archive::CutFramesNote(archive::WriteHexDump(*source, archiveQuery_, writer).Cut));
      } catch (const archive::ArchiveError& error) {
        problem = FromLocalPath(error.what());
        return false;
      }
      return true;
    });
    if (!problem.isEmpty()) {
      return problem;
    }
    return note.isEmpty() ? status : status + QStringLiteral(" (") + note + QLatin1Char(')');
  }
  return ExportBeside(OutputRole::Dump, [this](TextOutput& out) {
    HexDumpWriter(out).WriteFrames(session_.Frames());
    return true;
  });
}

}  // namespace kw::ui
