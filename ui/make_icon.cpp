// Build-time tool: writes the program's icon as PNG files for the desktop's
// icon theme, so the menu entry and the window show the same drawing.
// Usage: kw_make_icon OUTPUT_DIR SIZE...   (writes OUTPUT_DIR/SIZE/kittiwake.png)

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "artwork.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3) {
    std::fputs("usage: kw_make_icon OUTPUT_DIR SIZE...\n", stderr);
    return 2;
  }
  for (qsizetype i = 2; i < args.size(); ++i) {
    bool ok = false;
    const int size = args[i].toInt(&ok);
    if (!ok || size < 8 || size > 1024) {
      std::fprintf(stderr, "kw_make_icon: bad size '%s'\n", qPrintable(args[i]));
      return 2;
    }
    const QString folder = args[1] + QLatin1Char('/') + args[i];
    if (!QDir().mkpath(folder) || !kw::ui::ProgramIconImage(size).save(folder + QStringLiteral("/kittiwake.png"))) {
      std::fprintf(stderr, "kw_make_icon: could not write %s\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
