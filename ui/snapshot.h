#pragma once
// The window's picture: saved as a BMP named after the log in the picture
// folder, then turned into a PNG with at most 256 colours in which the
// window's background (240, 240, 240) is transparent, ready for the
// mission's web pages.

#include <QImage>
#include <QString>
#include <QStringList>

#include "problem.h"

namespace kw::ui {

// The window background that becomes transparent in the PNG.
inline constexpr QRgb kTransparentColour = 0xFFF0F0F0;

struct PictureNames {
  QString Bmp;
  QString Png;
  QString Avoided;  // the log whose name the picture would have taken, if any
};

// `imageFolder` (a plain prefix, used as it is) followed by the log's file
// name with its extension replaced by ".bmp", and the PNG beside it with
// ".png". Neither ever takes the name of a log of the open (`logs`, or the
// current file itself): with a log "pass.png" in the picture folder the
// picture becomes "pass.bmp.bmp" and "pass.bmp.png", as an export that
// would replace its log gets its extension once more. Empty without a log.
PictureNames PictureNamesFor(const QString& imageFolder, const QString& currentFile, const QStringList& logs);

// " (not LOG: a log of this open)" when a name was avoided, else empty.
QString AvoidedNote(const PictureNames& names);

// Saves `image` as `format` at `path` in one step (an earlier file of that
// name stays whole if it fails); what stood in the way, or an Ok() Problem.
Problem SaveImage(const QImage& image, const QString& path, const char* format);

// At most 256 colours: the most frequent ones kept exactly, every other one
// drawn as the nearest of those, with kTransparentColour fully transparent.
QImage ToTransparentPalette(const QImage& image);

// The outside converter's switches, the BMP path last, each one argument.
// The path is made absolute, so that a picture named "-out.bmp" is never
// read as a switch.
QStringList ConverterArguments(const QString& bmpPath);
inline constexpr const char* kConverterName = "nconvert";

}  // namespace kw::ui
