#include "window_program.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include "artwork.h"
#include "kw_version.h"
#include "live_settings.h"
#include "locale_words.h"
#include "main_window.h"
#include "program_state.h"
#include "standard_descriptors.h"
#include "startup.h"
#include "temporary_file.h"

namespace kw::ui {

namespace {

int Run(int argc, char** argv, const std::optional<WindowLaunch>& launch,
        const std::function<void(MainWindow&)>& beforeShow) {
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

  // Before the logs: their open is then checked as it is read.
  LoadLimitsAtLaunch(window, launch ? &*launch : nullptr);

  QStringList logs;
  if (launch) {
    for (const std::string& log : launch->Logs) {
      logs << QString::fromLocal8Bit(log);
    }
  } else {
    logs = QApplication::arguments().mid(1);
  }
  if (!logs.isEmpty()) {
    window.OpenAtStart(logs);
  }
  if (launch) {
    ReceiveAtLaunch(window, *launch);
  }
  return QApplication::exec();
}

}  // namespace

void LoadLimitsAtLaunch(MainWindow& window, const WindowLaunch* launch) {
  const bool named = launch != nullptr && launch->Limits;
  const QString path = named ? QString::fromLocal8Bit(*launch->Limits)
                             : QSettings().value(QString::fromLatin1(kLimitsFileSetting)).toString();
  if (path.isEmpty()) {
    return;
  }
  const QString why = window.LoadLimits(path, false);
  if (why.isEmpty()) {
    return;
  }
  // A station may boot into the window with nobody at it: the message
  // waits for someone without holding up the logs or the reception.
  QString text = QStringLiteral("The limits were not loaded:\n%1").arg(why);
  if (!named) {
    // Kept (a share may not be mounted yet), but it can be let go.
    text += QStringLiteral("\n\nIt is tried again at the next start; \"Unload limits\" forgets it.");
    window.UnloadLimitsAction()->setEnabled(true);
  }
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("KITTIWAKE Telemetry Decoder"), text,
                              QMessageBox::Ok, &window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}

void ReceiveAtLaunch(MainWindow& window, const WindowLaunch& launch) {
  if (!launch.Receive) {
    return;
  }
  if (!launch.ReceiveProblem.empty()) {
    window.CannotReceive(QString::fromStdString(launch.ReceiveProblem));
    return;
  }
  QSettings remembered;
  LiveSettings settings = LiveSettings::Load(remembered);
  const live::SourceConfig& source = *launch.Receive;
  if (source.From == live::SourceConfig::Kind::Serial) {
    settings.From = LiveSettings::Source::Serial;
    settings.Device = QString::fromLocal8Bit(source.Device);
    settings.Baud = source.Baud;
  } else {
    settings.From = LiveSettings::Source::Tcp;
    settings.Host = QString::fromStdString(source.Host);
    settings.Port = source.Port;
  }
  // Not saved: the dialog keeps offering what the user chose in it.
  window.StartReceiving(settings);
}

int RunWindowProgram(int argc, char** argv, const WindowLaunch& launch,
                     const std::function<void(MainWindow&)>& beforeShow) {
  return Run(argc, argv, launch, beforeShow);
}

int RunWindowProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow) {
  return Run(argc, argv, std::nullopt, beforeShow);
}

}  // namespace kw::ui
