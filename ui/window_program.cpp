#include "window_program.h"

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

namespace kw::ui {

int RunWindowProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow) {
  // Before Qt opens anything: a display connection or a log must not take
  // descriptor 2 and receive the program's warnings.
  EnsureStandardDescriptors();
  RemoveTemporariesOnFatalSignals();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kittiwake"));
  QApplication::setApplicationVersion(QStringLiteral(KW_VERSION));
  QApplication::setWindowIcon(ProgramIcon());

  ProgramState state(FormatOptionsFor(QLocale::system()));
  MainWindow window(state);

  ApplyStartupSettings(QCoreApplication::applicationDirPath() + QLatin1Char('/'), state, window);
  if (beforeShow) beforeShow(window);
  window.show();

  const QStringList logs = QApplication::arguments().mid(1);
  if (!logs.isEmpty()) {
    window.OpenAtStart(logs);
  }
  return QApplication::exec();
}

}  // namespace kw::ui
