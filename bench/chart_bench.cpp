// One rebuild of the history chart as the window does it on a change of
// channel or a click of "B": Show(), then what the event loop does with it,
// the chart's layout pass and one paint of the widget.
//
//   QT_QPA_PLATFORM=offscreen kw_chart_bench -iterations 50
//
// Budget: 16 ms (one frame at 60 Hz) for 1000 rows.

#include <QApplication>
#include <QTest>
#include <cmath>

#include "history_chart.h"

namespace {

// A quiet channel (a battery voltage drifting over a pass) and a restless one
// (a current that jumps across its whole range from one beacon to the next,
// the most a line has to draw).
QList<double> Quiet(int rows) {
  QList<double> values;
  for (int i = 0; i < rows; ++i) values.append(7.4 + 0.3 * std::sin(i / 37.0) + 0.002 * (i * 7919 % 11));
  return values;
}

QList<double> Restless(int rows) {
  QList<double> values;
  for (int i = 0; i < rows; ++i) values.append(-120.0 + (i * 7919 % 191) * 1.7);
  return values;
}

// Reception times, two beacons to a second now and then, as they come.
QStringList Times(int rows) {
  QStringList labels;
  for (int i = 0; i < rows; ++i) {
    const int second = 12 * 3600 + 34 * 60 + (i * 2) / 3;
    labels.append(QStringLiteral("%1:%2:%3")
                      .arg(second / 3600, 2, 10, QLatin1Char('0'))
                      .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(second % 60, 2, 10, QLatin1Char('0')));
  }
  return labels;
}

class PaintCounter : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return QObject::eventFilter(watched, event);
  }
};

enum class Form { kBars, kLine, kToggle };

}  // namespace

Q_DECLARE_METATYPE(Form)

class ChartBench : public QObject {
  Q_OBJECT

 private slots:
  void Rebuild_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("rows");
    for (int rows : {1000, 40}) {
      QTest::addRow("bars %d", rows) << Form::kBars << rows;
      QTest::addRow("line %d", rows) << Form::kLine << rows;
      // "B" clicked: the other form every time, built from nothing.
      QTest::addRow("bars/line %d", rows) << Form::kToggle << rows;
    }
  }

  void Rebuild() {
    QFETCH(Form, form);
    QFETCH(int, rows);
    const QList<double> channels[] = {Quiet(rows), Restless(rows)};
    const QStringList labels = Times(rows);

    kw::ui::HistoryChart chart;
    chart.resize(657, 233);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.Show(form != Form::kLine, channels[1], labels);
    QCoreApplication::processEvents();

    PaintCounter counter;
    chart.viewport()->installEventFilter(&counter);
    int rounds = 0;
    QBENCHMARK {
      // Every round another channel, so that every round redraws everything.
      const bool bars = form == Form::kToggle ? rounds % 2 == 0 : form == Form::kBars;
      chart.Show(bars, channels[rounds % 2], labels);
      QCoreApplication::processEvents();
      ++rounds;
    }
    // The event loop must have painted every rebuild, or this measured less
    // than a user waits for.
    QCOMPARE(counter.Paints, rounds);
    QCOMPARE(chart.RowCount(), rows);
  }
};

QTEST_MAIN(ChartBench)
#include "chart_bench.moc"
