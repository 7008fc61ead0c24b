#pragma once
// The window program as main() runs it: the application, the window with
// the start-up settings, and what the command line asks for at launch (logs
// to open, or a source to receive from). The hook sees the window before it
// is shown; the cold-start benchmark uses it to end the program once the
// first log is on screen.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "live_config.h"

namespace kw::ui {

class MainWindow;

// What the window does once it is shown.
struct WindowLaunch {
  std::vector<std::string> Logs;  // opened as if chosen in "Open Kissfile"
  // Received from as "Receive live..." does, with the recording and the
  // submission last chosen there.
  std::optional<live::SourceConfig> Receive;
  // Why the source named cannot be used: said in the live panel instead.
  std::string ReceiveProblem;
  // Loaded at start in place of the limits file remembered; not remembered.
  std::optional<std::string> Limits;
};

int RunWindowProgram(int argc, char** argv, const WindowLaunch& launch,
                     const std::function<void(MainWindow&)>& beforeShow = {});
// Every argument a log, as before a command line had options.
int RunWindowProgram(int argc, char** argv, const std::function<void(MainWindow&)>& beforeShow = {});

// The limits of `launch`, else those remembered from the last run, loaded
// into `window` (nothing when neither names a file).
void LoadLimitsAtLaunch(MainWindow& window, const WindowLaunch* launch);

// `launch`'s reception started in `window` (nothing when it names none).
void ReceiveAtLaunch(MainWindow& window, const WindowLaunch& launch);

}  // namespace kw::ui
