#include <QApplication>
#include <QLocale>
#include <QStringList>

#include "artwork.h"
#include "kw_version.h"
#include "locale_words.h"
#include "main_window.h"
#include "program_state.h"
#include "standard_descriptors.h"
#include "startup.h"
#include "temporary_file.h"

int main(int argc, char** argv) {
  // Before Qt opens anything: a display connection or a log must not take
  // descriptor 2 and receive the program's warnings.
  kw::EnsureStandardDescriptors();
  kw::RemoveTemporariesOnFatalSignals();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kittiwake"));
  QApplication::setApplicationVersion(QStringLiteral(KW_VERSION));
  QApplication::setWindowIcon(kw::ui::ProgramIcon());

  kw::ui::ProgramState state(kw::ui::FormatOptionsFor(QLocale::system()));
  kw::ui::MainWindow window(state);  // publishes captions and units

  kw::ui::ApplyStartupSettings(QCoreApplication::applicationDirPath() + QLatin1Char('/'), state, window);
  window.show();

  const QStringList logs = QApplication::arguments().mid(1);
  if (!logs.isEmpty()) {
    window.OpenAtStart(logs);
  }
  return QApplication::exec();
}
