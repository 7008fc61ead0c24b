#pragma once
// A main window whose dialogs are answered by FakeDialogs, and logs written
// by the simulator, for the window's tests and benchmarks.

#include <QFile>
#include <QString>
#include <QTest>
#include <memory>
#include <vector>

#include "beacon_simulator.h"
#include "fake_dialogs.h"
#include "main_window.h"
#include "program_state.h"
#include "status_text.h"
#include "value_box.h"

namespace kw::ui {

// `beacons` simulated beacons at `path`; `seed` varies the values, and
// `anomalies` takes the battery out of its limits in the second pass.
inline QString WriteSimulatedLog(const QString& path, std::uint64_t beacons, std::uint64_t seed = 1,
                                 bool anomalies = false) {
  std::vector<std::uint8_t> bytes;
  sim::SimOptions options;
  options.Seed = seed;
  options.Anomalies = anomalies;
  sim::BeaconSimulator(options).WriteBeacons(beacons, sim::AppendTo(bytes));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  return path;
}

struct WindowFixture {
  std::unique_ptr<ProgramState> State;
  std::unique_ptr<MainWindow> Window;
  FakeDialogs* Dialogs = nullptr;

  void Start(FormatOptions format = {}) {
    State = std::make_unique<ProgramState>(std::move(format));
    auto fake = std::make_unique<FakeDialogs>();
    Dialogs = fake.get();
    Window = std::make_unique<MainWindow>(*State, std::move(fake));
    Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
  }

  void Stop() {
    Window.reset();
    State.reset();
  }

  // "Open Kissfile", the dialog answering `answer` (nothing for Cancel).
  void Open(std::optional<QStringList> answer) {
    Dialogs->Answer = std::move(answer);
    Window->OpenAction()->trigger();
  }
};

}  // namespace kw::ui
