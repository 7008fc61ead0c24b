#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPushButton>
#include <QStringList>

#include "artwork.h"
#include "conf_ini.h"
#include "locale_words.h"
#include "main_window.h"
#include "program_state.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kittiwake"));
  QApplication::setApplicationVersion(QStringLiteral(KW_VERSION));
  QApplication::setWindowIcon(kw::ui::ProgramIcon());

  kw::ui::ProgramState state(kw::ui::FormatOptionsFor(QLocale::system()));
  kw::ui::MainWindow window(state);  // publishes captions and units

  // Pictures go beside the program unless conf.ini there says otherwise.
  const QString programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
  state.SetImageFolder(programFolder);
  const kw::Settings settings = kw::ReadSettingsFile(kw::ui::LocalPath(programFolder + QStringLiteral("conf.ini")));
  if (settings.ImageFolder) {
    state.SetImageFolder(QFile::decodeName(QByteArray::fromStdString(*settings.ImageFolder)));
  }
  if (settings.ShowSnapshotButton) {
    window.SnapshotButton()->setVisible(*settings.ShowSnapshotButton);
  }
  window.show();

  const QStringList logs = QApplication::arguments().mid(1);
  if (!logs.isEmpty()) {
    window.OpenAtStart(logs);
  }
  return QApplication::exec();
}
