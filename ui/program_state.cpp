#include "program_state.h"

#include <QFile>
#include <algorithm>

#include "hex_writer.h"
#include "output_path.h"

namespace kw::ui {

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromBytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

QString FromLocal(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The message is worded where the command line words it; only the path in
// it is in the file system's encoding.
QString StatusText(const ExportResult& result) { return FromLocal(ExportMessage(result)); }

}  // namespace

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
    status += QStringLiteral(" (not ") + FromLocal(choice.Avoided) + QStringLiteral(": a log of this open)");
  }
  return status;
}

QString ProgramState::WriteCsv() const {
  return ExportBeside(".csv", [this](std::string path) {
    return WriteCsvTo(std::move(path), TableCaptions(), session_.Store().Records(), format_.DecimalSeparator);
  });
}

QString ProgramState::WriteTlm(int recordOnView) const {
  const TelemetryRecord* record = RecordCount() > 0 ? &Record(recordOnView) : nullptr;
  return ExportBeside(".tlm", [&](std::string path) { return WriteTlmTo(std::move(path), TlmRowsFor(record, format_)); });
}

QString ProgramState::WriteHex() const {
  return ExportBeside(".hex", [this](std::string path) { return WriteHexTo(std::move(path), session_.Frames()); });
}

}  // namespace kw::ui
