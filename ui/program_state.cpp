#include "program_state.h"

#include <QFile>
#include <algorithm>

#include "hex_writer.h"

namespace kw::ui {

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromBytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}


namespace {

// The message is worded where the command line words it; only the path in
// it is in the file system's encoding.
QString StatusText(const ExportResult& result) { return QFile::decodeName(QByteArray::fromStdString(ExportMessage(result))); }

}  // namespace

void ProgramState::SetInputFileList(QStringList paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
  inputFiles_ = std::move(paths);
}

QString ProgramState::WriteCsv() const {
  return StatusText(kw::WriteCsvFile(LocalPath(currentFile_), TableCaptions(), session_.Store().Records(),
                                     format_.DecimalSeparator));
}

QString ProgramState::WriteTlm(int recordOnView) const {
  const TelemetryRecord* record = RecordCount() > 0 ? &Record(recordOnView) : nullptr;
  return StatusText(kw::WriteTlmFile(LocalPath(currentFile_), TlmRowsFor(record, format_)));
}

QString ProgramState::WriteHex() const {
  return StatusText(kw::WriteHexFile(LocalPath(currentFile_), session_.Frames()));
}

}  // namespace kw::ui
