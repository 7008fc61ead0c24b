// The window on an archive: every record of the range behind the record
// view, the counter and the selector; a chart that draws one lowest-highest
// stroke per pixel column for long ranges and every record for short ones,
// with dates on the time axis when the range spans days; and exports of the
// range in the bytes kittiwake-archive writes.

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_chart.h"
#include "archive_text_list.h"
#include "bound_lines.h"
#include "history_chart.h"
#include "log_builder.h"
#include "window_fixture.h"

namespace kw::ui {

namespace {

// The chart alone, on records in memory: two passes two days apart, a
// beacon a second.
struct TwoPasses {
  std::vector<float> Values;
  std::vector<std::int64_t> Seconds;
  std::vector<std::string> Times;
  TwoPasses(int perPass, float base) {
    const std::int64_t start = 1709251200;  // 2024-03-01 00:00:00
    for (const std::int64_t pass : {start, start + 2 * 86400}) {
      for (int k = 0; k < perPass; ++k) {
        Values.push_back(base + static_cast<float>(k % 7) * 0.0625F);
        Seconds.push_back(pass + k);
        Times.push_back(QDateTime::fromSecsSinceEpoch(pass + k, Qt::UTC)
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            .toStdString());
      }
    }
  }
  void ShowIn(ArchiveChart& chart, bool bars) const {
    chart.Show(bars, Values, Seconds,
               [this](std::int64_t record) -> std::string_view { return Times[static_cast<std::size_t>(record - 1)]; });
  }
};

}  // namespace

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
    float strokesLow = *hi;
    float strokesHigh = *lo;
    int empty = 0;
    for (const auto& stroke : chart->Strokes()) {
      if (stroke.Records == 0) {
        ++empty;  // no beacon in its time: between two passes
        continue;
      }
      QVERIFY(stroke.Low <= stroke.High);
      strokesLow = std::min(strokesLow, stroke.Low);
      strokesHigh = std::max(strokesHigh, stroke.High);
    }
    QCOMPARE(strokesLow, *lo);
    QCOMPARE(strokesHigh, *hi);
    // Drawn against time: the hours between passes stand empty.
    QVERIFY2(empty > chart->PlotArea().width() / 2, qPrintable(QString::number(empty)));
    // Three days: the axis names dates, each once, in order.
    QVERIFY(chart->TimeLabels().size() >= 2);
    for (qsizetype i = 0; i < chart->TimeLabels().size(); ++i) {
      const QString& label = chart->TimeLabels()[i];
      QVERIFY2(QDate::fromString(label, QStringLiteral("yyyy-MM-dd")).isValid(), qPrintable(label));
      QVERIFY(i == 0 || chart->TimeLabels()[i - 1] < label);
    }

    // A log open takes the archive's place again, at its first record.
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("small.kss")), 5, 2);
    fixture.Open(QStringList{log});
    QCOMPARE(fixture.State->RecordCount(), 5);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#1 / 5"));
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

  void chartValueLabelsFollowTheLogChartsRules_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<QList<float>>("values");
    QTest::addColumn<QStringList>("labels");  // bottom to top
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // As the log chart writes them (see history_chart_test).
    QTest::newRow("de_DE, a voltage") << german << true << QList<float>{3.87F, 4.1F, 3.7F}
                                      << QStringList{"0,0", "2,0", "4,0", "6,0"};
    QTest::newRow("de_DE, temperatures") << german << false << QList<float>{-50.44F, -48.38F}
                                         << QStringList{"-51,0", "-50,0", "-49,0", "-48,0"};
    QTest::newRow("de_DE, a counter: no group separators, no exponent")
        << german << true << QList<float>{2000000.0F, 1500000.0F}
        << QStringList{"0", "500000", "1000000", "1500000", "2000000"};
    QTest::newRow("en_US, a flat byte: whole steps")
        << english << false << QList<float>{5.0F, 5.0F} << QStringList{"4", "5", "6"};
  }

  void chartValueLabelsFollowTheLogChartsRules() {
    QFETCH(QLocale, locale);
    QFETCH(bool, bars);
    QFETCH(QList<float>, values);
    QFETCH(QStringList, labels);
    ArchiveChart chart;
    chart.resize(657, 233);
    chart.SetNumberLocale(locale);
    std::vector<std::int64_t> seconds;
    for (qsizetype k = 0; k < values.size(); ++k) seconds.push_back(1709251200 + k * 10);
    const std::vector<float> column(values.begin(), values.end());
    chart.Show(bars, column, seconds, [](std::int64_t) { return std::string_view("2024-03-01 00:00:00"); });
    QCOMPARE(chart.ValueLabels(), labels);
  }

  void chartZoomsPansAndGoesToTheRecordClicked() {
    const TwoPasses data(600, 4.0F);
    ArchiveChart chart;
    chart.resize(657, 233);
    chart.SetNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    data.ShowIn(chart, true);
    QVERIFY(chart.ShowsEnvelope());
    QVERIFY(!chart.Zoomed());
    auto* reset = chart.findChild<QToolButton*>();
    QVERIFY(reset != nullptr && !reset->isVisible());

    // The wheel over the first pass zooms in about the mouse, to minutes:
    // a record every two pixels or more.
    const double passMiddle = static_cast<double>(data.Seconds[300]);
    for (int notch = 0; notch < 40 && chart.ViewTo() - chart.ViewFrom() > 300; ++notch) {
      const QPointF at(chart.XOf(passMiddle), chart.PlotArea().center().y());
      QWheelEvent wheel(at, chart.mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                        false);
      QCoreApplication::sendEvent(&chart, &wheel);
      QVERIFY(std::abs(chart.XOf(passMiddle) - at.x()) < 1.5);  // the time under the mouse stays there
    }
    QVERIFY(chart.Zoomed());
    QVERIFY(!chart.ShowsEnvelope());
    QVERIFY(reset->isVisible());
    for (const QString& label : chart.TimeLabels()) {
      QVERIFY2(QTime::fromString(label, QStringLiteral("HH:mm:ss")).isValid(), qPrintable(label));
    }

    // Under the mouse: the record's time and value, in the locale.
    const QPoint onRecord(static_cast<int>(std::lround(chart.XOf(static_cast<double>(data.Seconds[303])))),
                          chart.PlotArea().center().y());
    QTest::mouseMove(&chart, onRecord);
    QCOMPARE(chart.Readout(), QStringLiteral("2024-03-01 00:05:03   4,125"));
    // A click goes there.
    QSignalSpy chosen(&chart, &ArchiveChart::RecordChosen);
    QTest::mouseClick(&chart, Qt::LeftButton, {}, onRecord);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toInt(), 304);

    // A drag to the left moves on in time, by as much time as it covers.
    const double from = chart.ViewFrom();
    const double perPixel = (chart.ViewTo() - chart.ViewFrom()) / chart.PlotArea().width();
    QTest::mousePress(&chart, Qt::LeftButton, {}, onRecord);
    QMouseEvent move(QEvent::MouseMove, QPointF(onRecord - QPoint(100, 0)),
                     chart.mapToGlobal(QPointF(onRecord - QPoint(100, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &move);
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, onRecord - QPoint(100, 0));
    QVERIFY(std::abs(chart.ViewFrom() - (from + 100 * perPixel)) < perPixel);
    QCOMPARE(chosen.count(), 1);  // a drag chooses nothing

    reset->click();
    QVERIFY(!chart.Zoomed());
    QVERIFY(chart.ShowsEnvelope());

    // Another channel of the range keeps the zoom; another range does not.
    chart.ZoomAbout(passMiddle, 0.5);
    data.ShowIn(chart, false);
    QVERIFY(chart.Zoomed());
    const TwoPasses other(100, 1.0F);
    other.ShowIn(chart, true);
    QVERIFY(!chart.Zoomed());
  }

  // The bounds in force as lines across the plot at their values, in
  // either form; a bound beyond the value scale is not drawn.
  void boundsAreLinesAtTheirValues() {
    const TwoPasses data(3000, 10.0F);
    ArchiveChart chart;
    chart.SetNumberLocale(QLocale::c());
    chart.resize(657, 233);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QColor yellow(240, 180, 0);
    const QColor red(210, 0, 0);
    limits::Bounds bounds;
    bounds.YellowHigh = 10.3;
    bounds.RedHigh = 50.0;  // far above the values
    for (const bool bars : {true, false}) {
      data.ShowIn(chart, bars);
      chart.SetBounds({});
      const QImage without = chart.grab().toImage();
      chart.SetBounds(BoundLinesOf(&bounds));
      const QImage with = chart.grab().toImage();
      const QRect plot = chart.PlotArea();
      const QStringList labels = chart.ValueLabels();
      const double low = labels.front().toDouble();
      const double high = labels.back().toDouble();
      const int y = static_cast<int>(std::lround(plot.bottom() - (10.3 - low) * (plot.height() - 1) / (high - low)));
      const auto count = [](const QImage& picture, int row, const QColor& colour) {
        int n = 0;
        for (int x = 0; x < picture.width(); ++x) n += picture.pixelColor(x, row) == colour ? 1 : 0;
        return n;
      };
      QVERIFY(count(with, y, yellow) > plot.width() / 2);
      QCOMPARE(count(without, y, yellow), 0);
      for (int row = 0; row < with.height(); ++row) QCOMPARE(count(with, row, red), 0);
    }
  }

  // "B" on draws each column's lowest to highest value in ink; off, their
  // means as a line over the same strokes in a pale ink.
  void bSwitchesStrokesAndMeans() {
    const TwoPasses data(3000, 10.0F);
    ArchiveChart chart;
    chart.resize(657, 233);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const auto count = [&](const QColor& colour) {
      const QImage picture = chart.grab().toImage();
      int n = 0;
      for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) n += picture.pixelColor(x, y) == colour ? 1 : 0;
      }
      return n;
    };
    const QColor ink(0, 0, 160);
    const QColor pale(190, 190, 230);
    data.ShowIn(chart, true);
    QVERIFY(chart.ShowsEnvelope());
    const int strokes = count(ink);
    QVERIFY(strokes > 0);
    QCOMPARE(count(pale), 0);
    data.ShowIn(chart, false);
    QVERIFY(count(pale) > strokes / 2);
    QVERIFY(count(ink) < strokes);
  }

  // Ranges beyond the store's 1000: the counter groups the digits as the
  // locale does and is wide enough for them, the status line beside it.
  void theCounterShowsLargeRangesWhole() {
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("ten-thousand.kss")), 10000, 9);
    const QString db = dir_.filePath(QStringLiteral("ten-thousand.sqlite"));
    QProcess import;
    import.start(QStringLiteral(KW_ARCHIVE), {QStringLiteral("import"), QStringLiteral("--db"), db,
                                              QStringLiteral("--station"), QStringLiteral("T3ST"), log});
    QVERIFY(import.waitForFinished(60000));
    QCOMPARE(import.exitCode(), 0);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    WindowFixture fixture;
    fixture.Start();
    MainWindow& window = *fixture.Window;
    QVERIFY(window.OpenArchiveRange({db, {}, {}}));
    window.RecordBar()->setValue(9999);
    StatusText& counter = *window.RecordCounter();
    QCOMPARE(counter.text(), QStringLiteral("#9,999 / 10,000"));
    QVERIFY(counter.width() >= counter.WidthFor(QStringLiteral("#10,000 / 10,000")));
    QVERIFY(window.StatusLine()->geometry().right() < counter.x());
    // A log's open gives the status line its room back.
    const int wide = window.StatusLine()->width();
    fixture.Open(QStringList{dir_.filePath(QStringLiteral("pass.kss"))});
    QCOMPARE(counter.text(), QStringLiteral("#1 / 1000"));
    QVERIFY(window.StatusLine()->width() > wide);
    fixture.Stop();
    QLocale::setDefault(before);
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
