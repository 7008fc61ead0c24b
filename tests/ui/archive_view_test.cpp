// The window on an archive: every record of the range behind the record
// view, the counter and the selector; a chart that draws one lowest-highest
// stroke per pixel column for long ranges and every record for short ones,
// with dates on the time axis when the range spans days; and exports of the
// range in the bytes kittiwake-archive writes.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "archive.h"
#include "archive_chart.h"
#include "archive_text_list.h"
#include "history_chart.h"
#include "log_builder.h"
#include "window_fixture.h"

namespace kw::ui {

class ArchiveViewTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString archive_;

  static QByteArray Slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  }

 private slots:
  void initTestCase() {
    // 3000 beacons: some fifty passes over about three days, far more
    // records than the chart has pixel columns and than a log open keeps.
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("pass.kss")), 3000, 5);
    archive_ = dir_.filePath(QStringLiteral("archive.sqlite"));
    QProcess import;
    import.start(QStringLiteral(KW_ARCHIVE), {QStringLiteral("import"), QStringLiteral("--db"), archive_,
                                              QStringLiteral("--station"), QStringLiteral("T3ST"), log});
    QVERIFY(import.waitForFinished(60000));
    QCOMPARE(import.exitCode(), 0);

    // A few frames that are not beacons, heard during the first pass: the
    // HEX dump of the range has their lines among the beacons'.
    QFile others(dir_.filePath(QStringLiteral("others.kss")));
    QVERIFY(others.open(QIODevice::WriteOnly));
    for (const std::string_view time : {"2024-03-01 00:10:00", "2024-03-01 00:20:00"}) {
      const auto bytes = test::Concat(
          {test::Framed(test::TimestampFrame(time)), test::Framed({0x00, 0xC0, static_cast<std::uint8_t>(time[14])})});
      others.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    others.close();
    import.start(QStringLiteral(KW_ARCHIVE), {QStringLiteral("import"), QStringLiteral("--db"), archive_,
                                              QStringLiteral("--station"), QStringLiteral("T3ST"), others.fileName()});
    QVERIFY(import.waitForFinished(60000));
    QCOMPARE(import.exitCode(), 0);
  }

  void wholeRangeIsWalkedAndChartedByColumns() {
    WindowFixture fixture;
    fixture.Start();
    fixture.Dialogs->Archive = ArchiveChoice{archive_, {}, {}};
    fixture.Window->OpenArchiveAction()->trigger();
    MainWindow& window = *fixture.Window;
    QCOMPARE(fixture.State->RecordCount(), 3000);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#1 / 3000"));
    QVERIFY(window.StatusLine()->text().contains(QStringLiteral("3000 beacons")));

    window.RecordBar()->setValue(window.RecordBar()->maximum());
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#3000 / 3000"));
    const QString lastTime = window.RxTimeLabel()->text();
    QCOMPARE(lastTime.size(), 19);
    // The status line names the range: the first and the last time.
    QVERIFY2(window.StatusLine()->text().endsWith(lastTime), qPrintable(window.StatusLine()->text()));

    ArchiveChart* chart = window.ArchiveHistory();
    QVERIFY(chart->isVisible());
    QVERIFY(!window.Chart()->isVisible());
    QVERIFY(chart->ShowsEnvelope());
    QCOMPARE(static_cast<int>(chart->Strokes().size()), chart->PlotArea().width());
    // Every stroke spans its records' values: together they reach the
    // channel's extremes over the whole range.
    const auto column = fixture.State->ArchiveView()->Column(22);
    const auto [lo, hi] = std::minmax_element(column.begin(), column.end());
    float strokesLow = chart->Strokes().front().Low;
    float strokesHigh = chart->Strokes().front().High;
    for (const auto& stroke : chart->Strokes()) {
      QVERIFY(stroke.Low <= stroke.High);
      strokesLow = std::min(strokesLow, stroke.Low);
      strokesHigh = std::max(strokesHigh, stroke.High);
    }
    QCOMPARE(strokesLow, *lo);
    QCOMPARE(strokesHigh, *hi);
    // Three days: the axis names dates.
    QVERIFY(!chart->TimeLabels().isEmpty());
    for (const QString& label : chart->TimeLabels()) {
      QVERIFY2(QDate::fromString(label, QStringLiteral("yyyy-MM-dd")).isValid(), qPrintable(label));
    }

    // A log open takes the archive's place again.
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("small.kss")), 5, 2);
    fixture.Open(QStringList{log});
    QCOMPARE(fixture.State->RecordCount(), 5);
    QVERIFY(fixture.State->ArchiveView() == nullptr);
    QVERIFY(window.Chart()->isVisible());
    fixture.Stop();
  }

  void beaconTextsOfTheRangeFollowTheRecordOnView() {
    // The texts a log's open lists for its first 1000 beacons.
    QStringList logLines;
    {
      WindowFixture log;
      log.Start();
      log.Window->OpenAtStart({dir_.filePath(QStringLiteral("pass.kss"))});
      for (int k = 0; k < log.Window->BeaconTexts()->count(); ++k) {
        logLines << log.Window->BeaconTexts()->item(k)->text();
      }
      log.Stop();
    }
    QCOMPARE(logLines.size(), 1000);

    WindowFixture fixture;
    fixture.Start();
    MainWindow& window = *fixture.Window;
    QVERIFY(window.OpenArchiveRange({archive_, {}, {}}));
    ArchiveTextList* texts = window.ArchiveTexts();
    QVERIFY(texts->isVisible());
    QVERIFY(!window.BeaconTexts()->isVisible());
    const QAbstractItemModel& model = *texts->model();
    QCOMPARE(model.rowCount(), 3000);
    for (int k = 0; k < logLines.size(); ++k) {
      QCOMPARE(model.index(k, 0).data().toString(), logLines[k]);
    }
    // Beyond the log's 1000, numbered on: "3000 | …".
    QVERIFY(model.index(2999, 0).data().toString().startsWith(QStringLiteral("3000 | ")));
    QCOMPARE(texts->indexAt(QPoint(4, 4)).row(), 0);

    // The list follows the record selector ...
    window.RecordBar()->setValue(2500);
    QCOMPARE(texts->currentIndex().row(), 2499);
    QVERIFY(texts->viewport()->rect().contains(texts->visualRect(texts->currentIndex())));
    // ... and a line chosen in it is the record on view.
    const QModelIndex line = texts->indexAt(QPoint(4, 4));
    QVERIFY(line.isValid() && line.row() != 2499);
    QTest::mouseClick(texts->viewport(), Qt::LeftButton, {}, texts->visualRect(line).center());
    QCOMPARE(window.RecordBar()->value(), line.row() + 1);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#%1 / 3000").arg(line.row() + 1));
    QCOMPARE(window.RxTimeLabel()->text(), FromBytes(fixture.State->Record(line.row() + 1).RxTime));

    // A log's open takes the list's place again, with the lines of its opens.
    fixture.Open(QStringList{dir_.filePath(QStringLiteral("pass.kss"))});
    QVERIFY(!texts->isVisible());
    QVERIFY(window.BeaconTexts()->isVisible());
    QCOMPARE(texts->model()->rowCount(), 0);
    fixture.Stop();
  }

  void shortRangeIsDrawnExactlyWithTimesOfDay() {
    WindowFixture fixture;
    fixture.Start();
    MainWindow& window = *fixture.Window;
    // The first pass only: minutes of one day.
    QVERIFY(window.OpenArchiveRange({archive_, QStringLiteral("2024-03-01"), QStringLiteral("2024-03-01 00:30")}));
    const int records = fixture.State->RecordCount();
    QVERIFY(records > 5 && records < 200);
    ArchiveChart* chart = window.ArchiveHistory();
    QVERIFY(!chart->ShowsEnvelope());
    for (const QString& label : chart->TimeLabels()) {
      QVERIFY2(QTime::fromString(label, QStringLiteral("HH:mm:ss")).isValid(), qPrintable(label));
    }
    fixture.Stop();
  }

  // "B" stands on the chart's corner: the chart draws nothing under it, for
  // a long range with dates as for a short one with times of day.
  void theChartKeepsClearOfB() {
    WindowFixture fixture;
    fixture.Start();
    MainWindow& window = *fixture.Window;
    for (const ArchiveChoice& range :
         {ArchiveChoice{archive_, {}, {}},
          ArchiveChoice{archive_, QStringLiteral("2024-03-01"), QStringLiteral("2024-03-01 00:30")}}) {
      QVERIFY(window.OpenArchiveRange(range));
      ArchiveChart* chart = window.ArchiveHistory();
      const QRect b = window.BarsCheck()->geometry().translated(-chart->pos());  // both stand in the chart's frame
      const QRect under = b.intersected(chart->rect());
      QVERIFY(!under.isEmpty());
      const QImage drawn = chart->grab().toImage();
      int inked = 0;
      for (int y = under.top(); y <= under.bottom(); ++y) {
        for (int x = under.left(); x <= under.right(); ++x) inked += drawn.pixelColor(x, y) != Qt::white ? 1 : 0;
      }
      QCOMPARE(inked, 0);
    }
    fixture.Stop();
  }

  void badRangeOrArchiveIsSaidInTheStatusLine() {
    WindowFixture fixture;
    fixture.Start();
    MainWindow& window = *fixture.Window;
    QVERIFY(!window.OpenArchiveRange({archive_, QStringLiteral("March"), {}}));
    QVERIFY(window.StatusLine()->text().contains(QStringLiteral("YYYY-MM-DD")));
    const QString missing = dir_.filePath(QStringLiteral("none.sqlite"));
    QVERIFY(!window.OpenArchiveRange({missing, {}, {}}));
    QCOMPARE(window.StatusLine()->text(), missing + QStringLiteral(" could not be opened: No such file or directory"));
    QVERIFY(!QFile::exists(missing));
    fixture.Stop();
  }

  void exportsOfTheRangeAreThoseOfTheArchiveProgram() {
    WindowFixture fixture;
    fixture.Start();
    QVERIFY(fixture.Window->OpenArchiveRange({archive_, {}, {}}));
    fixture.Window->CsvAction()->trigger();
    fixture.Window->HexAction()->trigger();
    fixture.Stop();
    QProcess exporter;
    exporter.start(
        QStringLiteral(KW_ARCHIVE),
        {QStringLiteral("export"), QStringLiteral("--quiet"), QStringLiteral("--db"), archive_, QStringLiteral("--csv"),
         dir_.filePath(QStringLiteral("cli.csv")), QStringLiteral("--hex"), dir_.filePath(QStringLiteral("cli.hex"))});
    QVERIFY(exporter.waitForFinished(60000));
    QCOMPARE(exporter.exitCode(), 0);
    const QByteArray csv = Slurp(dir_.filePath(QStringLiteral("archive.csv")));
    QCOMPARE(csv.count('\n'), 3001);
    QCOMPARE(csv, Slurp(dir_.filePath(QStringLiteral("cli.csv"))));
    const QByteArray hex = Slurp(dir_.filePath(QStringLiteral("archive.hex")));
    QCOMPARE(hex.count('\n'), 3002);
    QVERIFY(hex.contains("\r\nC0 00 DB DC 31 C0\r\n"));
    QCOMPARE(hex, Slurp(dir_.filePath(QStringLiteral("cli.hex"))));
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::ArchiveViewTest)
#include "archive_view_test.moc"
