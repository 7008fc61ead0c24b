// How long a person waits for the window with a full store of 1000 records:
// choosing a channel (chart rebuilt and repainted), one scroll step, and an
// open of a 1000-beacon log from the menu click to the repainted window;
// the channel choice again with a limits file loaded (bounds drawn).
// And the cold start: `kittiwake samples/pass-a.kss` from the process's start
// to the first paint of the window with the log's records (budget 400 ms).
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bin/kw_window_bench

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "history_chart.h"
#include "window_fixture.h"

namespace kw::ui {

constexpr int kBattery = 22;      // "Thres 1 Batt"
constexpr int kBatteryTemp = 13;  // "Batt 1 Temp"

class WindowBench : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowFixture fixture_;
  std::unique_ptr<MainWindow>& window_ = fixture_.Window;
  std::unique_ptr<ProgramState>& state_ = fixture_.State;

 private slots:
  void initTestCase() {
    fixture_.Start();
    fixture_.Open(QStringList{WriteSimulatedLog(dir_.filePath(QStringLiteral("pass.kss")), 1000)});
    QCoreApplication::processEvents();
    QCOMPARE(state_->RecordCount(), 1000);
  }

  void selectChannel_data() {
    QTest::addColumn<bool>("bars");
    QTest::newRow("bars") << true;
    QTest::newRow("line") << false;
  }

  void selectChannel() {
    QFETCH(bool, bars);
    if (window_->BarsCheck()->isChecked() != bars) {
      window_->BarsCheck()->click();
    }
    int channel = 0;
    QBENCHMARK {
      channel = channel == 21 ? 22 : 21;
      window_->SelectChannel(channel);
      QCoreApplication::processEvents();  // layout of the chart's scene, then the paint
    }
  }

  // The same with samples/limits.toml loaded: both channels have bounds,
  // drawn as lines over the chart, and the boxes carry their marks.
  void selectChannelWithLimits_data() { selectChannel_data(); }

  void selectChannelWithLimits() {
    QFETCH(bool, bars);
    if (!window_->Limits().Loaded()) {
      QVERIFY(window_->LoadLimits(QStringLiteral(KW_LIMITS), false).isEmpty());
    }
    if (window_->BarsCheck()->isChecked() != bars) {
      window_->BarsCheck()->click();
    }
    int channel = 0;
    QBENCHMARK {
      channel = channel == kBatteryTemp ? kBattery : kBatteryTemp;
      window_->SelectChannel(channel);
      QCoreApplication::processEvents();
    }
    QVERIFY(!window_->Chart()->Bounds().isEmpty());
  }

  void scrollStep() {
    if (window_->Limits().Loaded()) {
      window_->UnloadLimits();
    }
    QScrollBar* bar = window_->RecordBar();
    QBENCHMARK {
      bar->setValue(bar->value() == 500 ? 501 : 500);
      QCoreApplication::processEvents();
    }
  }

  // Whole processes: the first start after a build finds little in the
  // page cache, later ones more; both are reported, the median is judged.
  void coldStart() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QList<qint64> times;
    for (int run = 0; run < 7; ++run) {
      QProcess program;
      program.setProcessEnvironment(env);
      QElapsedTimer clock;
      clock.start();
      program.start(QStringLiteral(KW_COLD_START), {QStringLiteral(KW_SAMPLE)});
      QVERIFY(program.waitForFinished(30000));
      times << clock.elapsed();
      QCOMPARE(program.exitCode(), 0);
    }
    const qint64 first = times.first();
    std::sort(times.begin(), times.end());
    const qint64 median = times[times.size() / 2];
    qInfo("cold start: first %lld ms, median %lld ms of %lld runs (budget 400 ms)", first, median,
          static_cast<long long>(times.size()));
    QVERIFY2(median < 400, "cold start over its budget");
  }

  void openThousandBeacons() {
    QBENCHMARK {
      window_->OpenAction()->trigger();
      QCoreApplication::processEvents();
    }
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::WindowBench)
#include "window_bench.moc"
