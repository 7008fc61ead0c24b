// From the last byte of a beacon on the socket to the window's repaint, with
// the window holding 1000 records of a live session: a local TCP server
// stands in for the TNC; the time runs from the moment send() has handed the
// beacon's last byte to the socket until the chart (the last part of the
// window a beacon changes) has been painted.
//
//   QT_QPA_PLATFORM=offscreen build/bin/kw_live_window_bench [beacons to time, default 200]

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "beacon_simulator.h"
#include "history_chart.h"
#include "live_reception.h"
#include "log_writer.h"
#include "loopback_server.h"
#include "main_window.h"
#include "program_state.h"
#include "status_text.h"

namespace {

using Clock = std::chrono::steady_clock;

class PaintClock final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      LastPaint = Clock::now();
      ++Paints;
    }
    return QObject::eventFilter(watched, event);
  }
  Clock::time_point LastPaint{};
  int Paints = 0;
};

}  // namespace

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  const int timed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

  kw::sim::BeaconSimulator simulator(kw::sim::SimOptions{});
  const auto nextBeacon = [&simulator] {
    std::vector<std::uint8_t> bytes;
    simulator.WriteBeacons(1, kw::sim::AppendTo(bytes));
    return bytes;
  };

  kw::ui::ProgramState state({});
  kw::ui::MainWindow window(state);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    return 1;
  }
  kw::live::testing::LoopbackServer server;
  kw::ui::LiveSettings settings;
  settings.Host = QStringLiteral("127.0.0.1");
  settings.Port = server.Port();
  settings.RecordFolder =
      QDir::temp().filePath(QStringLiteral("kw-live-bench-%1").arg(QCoreApplication::applicationPid()));
  window.StartReceiving(settings);
  if (!server.Accept()) {
    return 1;
  }
  std::vector<std::uint8_t> fill;
  for (int i = 0; i < 1000; ++i) {
    const auto one = nextBeacon();
    fill.insert(fill.end(), one.begin(), one.end());
  }
  server.Send(fill);
  QElapsedTimer filling;
  filling.start();
  while (state.RecordCount() < 1000 && filling.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QTest::qWait(200);

  PaintClock clock;
  window.Chart()->viewport()->installEventFilter(&clock);
  std::vector<double> ms;
  for (int i = 0; i < timed; ++i) {
    const auto beacon = nextBeacon();
    const int paintsBefore = clock.Paints;
    const std::uint64_t before = window.Live()->Beacons();
    server.Send(beacon);
    const auto sent = Clock::now();
    QElapsedTimer guard;
    guard.start();
    while ((window.Live()->Beacons() == before || clock.Paints == paintsBefore || clock.LastPaint < sent) &&
           guard.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(clock.LastPaint - sent).count());
  }
  window.StopReceiving();
  std::sort(ms.begin(), ms.end());
  std::printf(
      "last byte on the socket to the chart's repaint at 1000 records (%d beacons): median %.2f ms, "
      "95th percentile %.2f ms, worst %.2f ms; status: %s\n",
      timed, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), window.StatusLine()->text().toUtf8().constData());
  QDir(settings.RecordFolder).removeRecursively();
  return 0;
}

int main(int argc, char** argv) {
  // A benchmark that cannot run says why instead of aborting.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kw_live_window_bench: %s\n", error.what());
    return 1;
  }
}
