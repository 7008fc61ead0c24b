/*
 * Names the window's picture so that it never lands on a log of the open, writes images to disk in
 * one step, and reduces a picture to an indexed palette with the window background transparent.
 * PictureNamesFor gives the BMP and PNG paths and the log it stepped around. AvoidedNote turns
 * that log into words for the status line. The PNG comes either from ToTransparentPalette followed
 * by SaveImage, or from the outside converter run with ConverterArguments on the saved BMP.
 */
#include "snapshot.h"

#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <algorithm>
#include <limits>
#include <vector>

#include "local_path.h"
#include "output_path.h"
#include "program_state.h"

namespace kw::ui {

namespace {

QString WithExtension(const QString& path, const char* extension) {
  return FromLocalPath(DeriveOutputPath(LocalPath(path), extension));
}

// The log among `logs` that `path` would replace, however either is spelled.
QString LogAt(const QString& path, const QStringList& logs) {
  const QFileInfo target(path);
  for (const QString& log : logs) {
    // A name that does not exist yet can match only by its spelling, so the resolved files are
    // compared only when the target exists.
    if (path == log || (target.exists() && target == QFileInfo(log))) {
      return log;
    }
  }
  return {};
}

}  // namespace

PictureNames PictureNamesFor(const QString& imageFolder, const QString& currentFile, const QStringList& logs) {
  if (currentFile.isEmpty()) {
    return {};
  }
  // The current file is avoided too, even when `logs` does not list it.
  QStringList all = logs;
  all << currentFile;
  PictureNames names;
  names.Bmp = WithExtension(imageFolder + QFileInfo(currentFile).fileName(), ".bmp");
  // If stripping the added ".bmp" leaves a name that still ends in ".bmp" and is a log, that log
  // is reported, though the loop below may find no clash.
  if (const QString plain = names.Bmp.chopped(4);
      plain.endsWith(QStringLiteral(".bmp")) && !LogAt(plain, all).isEmpty()) {
    names.Avoided = plain;  // the naming rule itself stepped around the log
  }
  // Each round adds ".bmp", so the names grow past any log's in a few.
  for (int round = 0; round <= all.size(); ++round) {
    // The PNG is derived from the current BMP each round, so the two grow together: with a log
    // "pass.png", round one gives "pass.bmp" and "pass.png" (a clash), round two "pass.bmp.bmp"
    // and "pass.bmp.png", and the loop stops.
    names.Png = WithExtension(names.Bmp, ".png");
    QString log = LogAt(names.Bmp, all);
    if (log.isEmpty()) {
      log = LogAt(names.Png, all);
    }
    if (log.isEmpty()) {
      break;
    }
    names.Avoided = log;
    names.Bmp += QStringLiteral(".bmp");
  }
  return names;
}

QString AvoidedNote(const PictureNames& names) {
  return names.Avoided.isEmpty() ? QString()
                                 : QStringLiteral(" (not ") + names.Avoided + QStringLiteral(": a log of this open)");
}

Problem SaveImage(const QImage& image, const QString& path, const char* format) {
  // Qt's reasons are words, not an errno; they travel as the path does, so
  // that the status line shows both as they came.
  const auto failed = [&path](const QString& reason) {
    return Problem::Said(LocalPath(path), Action::Save, LocalPath(reason));
  };
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return failed(file.errorString());
  }
  // An error on the file means writing failed; no error means the encoder refused. Cancelling
  // keeps commit from replacing an earlier file of that name.
  if (!image.save(&file, format)) {
    const QString reason =
        file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the picture could not be encoded");
    file.cancelWriting();
    return failed(reason);
  }
  if (!file.commit()) {
    return failed(file.errorString());
  }
  return {};
}

QImage ToTransparentPalette(const QImage& image) {
  // In RGB32 each pixel is one QRgb that can be read straight from the scan line. The alpha byte
  // is forced to 0xFF, so colours that differ only there count as one.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  QHash<QRgb, qsizetype> counts;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      ++counts[line[x] | 0xFF000000u];
    }
  }
  std::vector<std::pair<QRgb, qsizetype>> byCount(counts.constKeyValueBegin(), counts.constKeyValueEnd());
  // Most frequent first, with ties broken by colour value, so the palette does not depend on the
  // hash's order.
  std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  QList<QRgb> palette;
  for (std::size_t i = 0; i < byCount.size() && palette.size() < 256; ++i) {
    palette << byCount[i].first;
  }
  // The background keeps its own entry even if it is rare, so that it and
  // only it turns transparent.
  if (counts.contains(kTransparentColour) && !palette.contains(kTransparentColour)) {
    // Takes the place of the rarest kept entry. The palette is not empty here, because counts
    // holds at least this colour.
    palette.back() = kTransparentColour;
  }

  QHash<QRgb, uchar> index;
  for (qsizetype i = 0; i < palette.size(); ++i) {
    index.insert(palette[i], static_cast<uchar>(i));
  }
  // Squared RGB distance to each palette entry except the background. A dropped near-grey such as
  // (241, 240, 240) therefore becomes the closest opaque colour and never turns transparent.
  const auto nearest = [&palette](QRgb colour) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (qsizetype i = 0; i < palette.size(); ++i) {
      if (palette[i] == kTransparentColour) {
        continue;  // nothing else may become see-through
      }
      const int dr = qRed(colour) - qRed(palette[i]);
      const int dg = qGreen(colour) - qGreen(palette[i]);
      const int db = qBlue(colour) - qBlue(palette[i]);
      const int distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = static_cast<int>(i);
      }
    }
    return static_cast<uchar>(best);
  };

  QImage indexed(rgb.size(), QImage::Format_Indexed8);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* out = indexed.scanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb colour = in[x] | 0xFF000000u;
      // The index starts with the palette's exact entries, and each nearest match is added to it,
      // so each distinct colour is searched only once.
      auto found = index.constFind(colour);
      if (found == index.constEnd()) {
        found = index.insert(colour, nearest(colour));
      }
      out[x] = *found;
    }
  }
  for (QRgb& colour : palette) {
    if (colour == kTransparentColour) {
      // Only the alpha changes; the grey stays, so a viewer that ignores alpha still shows the
      // background.
      colour = qRgba(240, 240, 240, 0);
    }
  }
  indexed.setColorTable(palette);
  return indexed;
}

QStringList ConverterArguments(const QString& bmpPath) {
  return {QStringLiteral("-out"),
          QStringLiteral("png"),
          QStringLiteral("-transpcolor"),
          QStringLiteral("240"),
          QStringLiteral("240"),
          QStringLiteral("240"),
          QStringLiteral("-colors"),
          QStringLiteral("256"),
          QStringLiteral("-quiet"),
          QStringLiteral("-D"),
          QFileInfo(bmpPath).absoluteFilePath()};
}

}  // namespace kw::ui
