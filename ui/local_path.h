#pragma once
// File names between Qt and the core: the core's paths are the platform's
// 8-bit names (std::filesystem, the C library), Qt's are QStrings. Qt's own
// conversion both ways keeps names that are not valid text intact.

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace kw::ui {

inline std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Also for the core's texts that carry a path (a read error, an export's
// message): only the path in them is in the file system's encoding.
inline QString FromLocalPath(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace kw::ui
