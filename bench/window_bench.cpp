// How long a person waits for the window with a full store of 1000 records:
// choosing a channel (chart rebuilt and repainted), one scroll step, and an
// open of a 1000-beacon log from the menu click to the repainted window.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bin/kw_window_bench

#include <QCheckBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "window_fixture.h"

namespace kw::ui {

class WindowBench : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowFixture fixture_;
  std::unique_ptr<MainWindow>& window_ = fixture_.window;
  std::unique_ptr<ProgramState>& state_ = fixture_.state;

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

  void scrollStep() {
    QScrollBar* bar = window_->RecordBar();
    QBENCHMARK {
      bar->setValue(bar->value() == 500 ? 501 : 500);
      QCoreApplication::processEvents();
    }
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
