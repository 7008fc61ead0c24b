#pragma once

#include <QString>

namespace kw::ui {

class MainWindow;
class ProgramState;

// The start-up settings: pictures go to `programFolder` (the folder of the
// executable, ending in "/") unless conf.ini there names another folder, and
// the snapshot button is shown unless conf.ini hides it. A missing or
// unreadable conf.ini changes nothing and says nothing.
void ApplyStartupSettings(const QString& programFolder, ProgramState& state, MainWindow& window);

}  // namespace kw::ui
