#include "program_state.h"

#include <QFile>
#include <algorithm>

#include "hex_writer.h"

namespace kw::ui {

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromBytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

void ProgramState::SetInputFileList(QStringList paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
  inputFiles_ = std::move(paths);
}

QString ProgramState::WriteCsv(const ChannelTexts& captions) const {
  const std::string status =
      kw::WriteCsvFile(LocalPath(currentFile_), captions, session_.Store().Records(), format_.DecimalSeparator);
  return QFile::decodeName(QByteArray::fromStdString(status));
}

QString ProgramState::WriteTlm(const TlmRows& rows) const {
  return QFile::decodeName(QByteArray::fromStdString(kw::WriteTlmFile(LocalPath(currentFile_), rows)));
}

QString ProgramState::WriteHex() const {
  return QFile::decodeName(QByteArray::fromStdString(kw::WriteHexFile(LocalPath(currentFile_), session_.HexFrames())));
}

}  // namespace kw::ui
