// Peak memory of the window reading large logs: the window keeps every frame
// read (for its HEX export) and must hold them in less than 1.5 times the
// bytes read plus 100 MB, also while writing the HEX dump and when a log is
// opened again. Prints the figures and exits 1 when a limit is missed.
// Usage (offscreen): kw_window_memory LOG [LOG...]; bench/window_memory.sh
// makes a 1 GiB log with kittiwake-sim and runs it.

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <fstream>
#include <string>

#include "main_window.h"
#include "program_state.h"

namespace {

// Peak resident set of this process so far, in bytes.
long long PeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stoll(line.substr(6)) * 1024;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList logs = QApplication::arguments().mid(1);
  if (logs.isEmpty()) {
    std::fprintf(stderr, "usage: kw_window_memory LOG [LOG...]\n");
    return 2;
  }
  long long bytes = 0;
  for (const QString& log : logs) {
    bytes += QFileInfo(log).size();
  }

  kw::ui::ProgramState state(kw::FormatOptions{});
  kw::ui::MainWindow window(state);
  const long long idle = PeakBytes();
  bool ok = true;
  long long read = 0;
  const auto report = [&](const char* step) {
    const long long peak = PeakBytes();
    const double limit = 1.5 * static_cast<double>(read) + 100e6;
    const bool within = static_cast<double>(peak) < limit;
    ok = ok && within;
    std::printf("%-26s %8.1f MB peak for %8.1f MB read: %.2f x read, limit %8.1f MB %s\n", step,
                static_cast<double>(peak) / 1e6, static_cast<double>(read) / 1e6,
                static_cast<double>(peak) / static_cast<double>(read), limit / 1e6, within ? "ok" : "EXCEEDED");
  };
  std::printf("window idle                %8.1f MB\n", static_cast<double>(idle) / 1e6);

  window.OpenAtStart(logs);
  read += bytes;
  report("open");
  window.HexAction()->trigger();
  report("open + HEX export");
  window.OpenAtStart(logs);
  read += bytes;
  report("second open");
  std::printf("frames kept: %zu, %.1f MB of raw bytes\n", state.Session().Frames().size(),
              static_cast<double>(state.Session().Frames().ByteCount()) / 1e6);
  return ok ? 0 : 1;
}
