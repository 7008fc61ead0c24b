#pragma once
// The window program as main() runs it: the application, the window with
// the start-up settings, the logs named on the command line. The hook sees
// the window before it is shown; the cold-start benchmark uses it to end
// the program once the first log is on screen.

#include <functional>

namespace kw::ui {

class MainWindow;

int RunWindowProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow = {});

}  // namespace kw::ui
