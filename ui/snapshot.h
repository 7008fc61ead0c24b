#pragma once
// The window's picture: saved as a BMP named after the log in the picture
// folder, then turned into a PNG with at most 256 colours in which the
// window's background (240, 240, 240) is transparent, ready for the
// mission's web pages.

#include <QImage>
#include <QString>
#include <QStringList>

namespace kw::ui {

// The window background that becomes transparent in the PNG.
inline constexpr QRgb kTransparentColour = 0xFFF0F0F0;

// `imageFolder` (a plain prefix, used as it is) followed by the log's file
// name with its extension replaced by ".bmp", or ".bmp" appended when it has
// none. A picture never takes the log's own name. Empty without a log.
QString PicturePath(const QString& imageFolder, const QString& currentFile);
// The PNG beside it: the same name with ".png".
QString PngPath(const QString& bmpPath);

// Saves `image` as `format` at `path` in one step (an earlier file of that
// name stays whole if it fails); the reason of a failure goes to `error`.
bool SaveImage(const QImage& image, const QString& path, const char* format, QString* error);

// At most 256 colours: the most frequent ones kept exactly, every other one
// drawn as the nearest of those, with kTransparentColour fully transparent.
QImage ToTransparentPalette(const QImage& image);

// The outside converter's switches, the BMP path last, each one argument.
QStringList ConverterArguments(const QString& bmpPath);
inline constexpr const char* kConverterName = "nconvert";

}  // namespace kw::ui
