#include "window_program.h"

#include <QApplication>
#include <QLocale>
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
  QString path;
  if (launch != nullptr && launch->Limits) {
    path = QString::fromLocal8Bit(*launch->Limits);
  } else {
    path = QSettings().value(QString::fromLatin1(kLimitsFileSetting)).toString();
  }
  if (!path.isEmpty()) {
    window.LoadLimits(path, false);
  }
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
