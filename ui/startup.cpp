/*
 * Applies conf.ini at start: the picture folder and the snapshot button's visibility, each changed
 * only when the file sets it; a warning from reading the file is printed to standard error.
 */
#include "startup.h"

#include <QFile>
#include <QPushButton>
#include <cstdio>

#include "conf_ini.h"
#include "local_path.h"
#include "main_window.h"
#include "program_state.h"

namespace kw::ui {

void ApplyStartupSettings(const QString& programFolder, ProgramState& state, MainWindow& window) {
  // Set first, so the program folder stays the picture folder when conf.ini names none.
  state.SetImageFolder(programFolder);
  const SettingsFile file = ReadSettingsFile(LocalPath(programFolder + QStringLiteral("conf.ini")));
  if (!file.Warning.empty()) {
    std::fprintf(stderr, "kittiwake: %s\n", file.Warning.c_str());
  }
  const Settings& settings = file.Values;
  if (settings.ImageFolder) {
    state.SetImageFolder(FromLocalPath(*settings.ImageFolder));
  }
  if (settings.ShowSnapshotButton) {
    window.SnapshotButton()->setVisible(*settings.ShowSnapshotButton);
  }
}

}  // namespace kw::ui
