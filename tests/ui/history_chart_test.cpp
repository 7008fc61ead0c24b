/*
 * Tests HistoryChart, which draws one channel's values per record as bars or a line, labels the
 * rows on its axis with thinned-out reception times, and offers a cursor, a mouse readout, zoom
 * and pan. Helpers make times and values shaped like a log, and read back what the chart's scene
 * really draws: visible text items and exact pixel colours. ShownChart puts a chart on screen at a
 * fixed size so layout, plot area and grabs are real; tests that only read the chart's rows use a
 * chart that is never shown. Each Show call replaces every row, so tests chain several Show calls
 * to check that nothing carries over.
 */
#include "history_chart.h"

#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using kw::ui::AxisLabel;
using kw::ui::HistoryChart;

namespace {

// Reception times as a log gives them: two beacons in one second now and then
// (the same label twice) and every seventh record without a time.
QStringList Times(int rows) {
  QStringList labels;
  for (int i = 0; i < rows; ++i) {
    // Integer division makes every third pair share a second: rows 1 and 2 both get 3600, row 3
    // gets 3601, rows 4 and 5 both get 3602; row 43 gets 3628, shown as 01:00:28.
    const int second = 3600 + (i * 2) / 3;
    // Rows 7, 14, 21, ... (i % 7 == 6) get an empty label.
    labels.append(i % 7 == 6 ? QString()
                             : QStringLiteral("01:%1:%2")
                                   .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                   .arg(second % 60, 2, 10, QLatin1Char('0')));
  }
  return labels;
}

QList<double> Values(int rows) {
  QList<double> values;
  // Cycles through -2.5, -1.25, 0, 1.25, 2.5 plus a slow drift of i / 100; for i = 42 that is 0 +
  // 0.42 = 0.42.
  for (int i = 0; i < rows; ++i) values.append((i % 5 - 2) * 1.25 + i / 100.0);
  return values;
}

// The texts drawn in the chart's scene, visible ones only.
QList<const QGraphicsTextItem*> Texts(const HistoryChart& chart) {
  QList<const QGraphicsTextItem*> texts;
  for (QGraphicsItem* item : chart.scene()->items()) {
    const auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
    // Hidden axis labels can stay in the scene, and empty texts show nothing, so both are left out
    // of what counts as drawn.
    if (text != nullptr && text->isVisible() && !text->toPlainText().isEmpty()) texts.append(text);
  }
  return texts;
}

// The value scale's labels, bottom to top: the texts left of the plot.
QStringList ValueLabels(const HistoryChart& chart) {
  const QRectF plot = chart.chart()->plotArea();
  QList<const QGraphicsTextItem*> texts;
  for (const QGraphicsTextItem* text : Texts(chart)) {
    // Texts whose centre lies left of the plot belong to the value axis; row labels stand below
    // the plot instead.
    if (text->sceneBoundingRect().center().x() < plot.left()) texts.append(text);
  }
  // Scene y grows downward, so sorting by larger y first lists the labels bottom to top.
  std::sort(texts.begin(), texts.end(),
            [](auto* a, auto* b) { return a->sceneBoundingRect().center().y() > b->sceneBoundingRect().center().y(); });
  QStringList labels;
  for (const QGraphicsTextItem* text : texts) labels.append(text->toPlainText());
  return labels;
}

// Pixels of `colour` in the chart's picture.
int CountPixels(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Colours must match exactly, so blended edge pixels of another shade are not counted.
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

// The chart as the window holds it: shown at its place in the group box.
class ShownChart {
 public:
  ShownChart() {
    // A fixed size keeps the plot area, row widths and pixel positions the same on every run.
    Chart.resize(657, 233);
    Chart.show();
    // False when the window never appears; tests that read pixels or layout check this first.
    Shown = QTest::qWaitForWindowExposed(&Chart);
  }
  // Every grab is read in one pixel format, so exact colour comparisons do not depend on the
  // source format.
  QImage Picture() { return Chart.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Show() and the event loop's layout pass after it.
  void Show(bool bars, const QList<double>& values, const QStringList& labels) {
    Chart.Show(bars, values, labels);
    // The layout pass places axes and labels only once events run; plotArea and grabs read before
    // it would be stale.
    QCoreApplication::processEvents();
  }
  HistoryChart Chart;
  bool Shown = false;
};

}  // namespace

class HistoryChartTest : public QObject {
  Q_OBJECT

 private slots:
  // Up to 40 rows the spacing is 0 and every row is labelled; above that it is rows / 40 rounded
  // half to even: 59 gives 1.475 so 1, 60 gives 1.5 so 2, 100 gives 2.5 so 2, 140 gives 3.5 so 4,
  // 1020 gives 25.5 so 26.
  void SpacingRoundsHalvesToEven_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("spacing");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("40: automatic") << 40 << 0;
    QTest::newRow("41") << 41 << 1;
    QTest::newRow("59: 1.475") << 59 << 1;
    QTest::newRow("60: 1.5 up") << 60 << 2;
    QTest::newRow("100: 2.5 down") << 100 << 2;
    QTest::newRow("101") << 101 << 3;
    QTest::newRow("140: 3.5 up") << 140 << 4;
    QTest::newRow("180: 4.5 down") << 180 << 4;
    QTest::newRow("980: 24.5 down") << 980 << 24;
    QTest::newRow("1000") << 1000 << 25;
    QTest::newRow("1020: 25.5 up") << 1020 << 26;
  }

  void SpacingRoundsHalvesToEven() {
    QFETCH(int, rows);
    QFETCH(int, spacing);
    QCOMPARE(kw::ui::CategorySpacing(rows), spacing);
  }

  void RowsAndLabels_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("labelled");  // rows with a label on the axis
    QTest::addColumn<int>("lastLabelled");
    // Labelled rows run 1, 1 + step, ... up to the row count: 140 rows at step 4 label rows 1 to
    // 137, 35 of them; 1000 rows at step 25 label 1 to 976, 40 of them.
    const struct {
      int Rows, Spacing, Labelled, Last;
    } cases[] = {{0, 0, 0, 0},    {3, 0, 3, 3},     {40, 0, 40, 40},   {41, 1, 41, 41},
                 {60, 2, 30, 59}, {100, 2, 50, 99}, {140, 4, 35, 137}, {1000, 25, 40, 976}};
    // Each case is run as bars and as a line, so the thinning must not depend on the drawing mode.
    for (bool bars : {true, false}) {
      for (const auto& c : cases) {
        QTest::addRow("%s %d", bars ? "bars" : "line", c.Rows) << bars << c.Rows << c.Spacing << c.Labelled << c.Last;
      }
    }
  }

  // Every row is there with its value and label, whether or not the axis
  // shows the label; the axis shows rows 1, 1 + n, 1 + 2n, ...
  void RowsAndLabels() {
    QFETCH(bool, bars);
    QFETCH(int, rows);
    QFETCH(int, spacing);
    QFETCH(int, labelled);
    QFETCH(int, lastLabelled);
    const QList<double> values = Values(rows);
    const QStringList labels = Times(rows);

    HistoryChart chart;
    chart.Show(bars, values, labels);

    QCOMPARE(chart.IsBars(), bars);
    QCOMPARE(chart.RowCount(), rows);
    QCOMPARE(chart.Spacing(), spacing);
    // Rows are numbered from 1, while the source lists are indexed from 0.
    for (int row = 1; row <= rows; ++row) {
      QCOMPARE(chart.RowLabel(row), labels[row - 1]);
      QCOMPARE(chart.RowValue(row), values[row - 1]);
    }

    const QList<AxisLabel> onAxis = chart.AxisLabels();
    QCOMPARE(onAxis.size(), labelled);
    // An empty chart has no first or last label to check.
    if (labelled == 0) return;
    QCOMPARE(onAxis.first().Row, 1);
    QCOMPARE(onAxis.last().Row, lastLabelled);
    // Spacing 0 means every row carries a label, the same as a step of 1.
    const int step = spacing > 0 ? spacing : 1;
    for (qsizetype i = 0; i < onAxis.size(); ++i) {
      QCOMPARE(onAxis[i].Row, 1 + static_cast<int>(i) * step);
      QCOMPARE(onAxis[i].Text, labels[onAxis[i].Row - 1]);
    }
  }

  void LabelsStandUnderTheirRows_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<QStringList>("labels");
    // Empty labels between others, and text that looks like markup.
    QTest::newRow("bars, 3 rows") << true << QStringList{"a<b>", "", "c&amp;"};
    QTest::newRow("line, 3 rows") << false << QStringList{"a<b>", "", "c&amp;"};
    QStringList many;
    // Every fourth row, starting with row 3, gets an empty label between named ones.
    for (int i = 1; i <= 100; ++i) many.append(i % 4 == 3 ? QString() : QStringLiteral("r%1").arg(i));
    QTest::newRow("bars, 100 rows") << true << many;
    QTest::newRow("line, 100 rows") << false << many;
  }

  // What a user reads: each label under the middle of its bar or point, as
  // the characters it is made of.
  void LabelsStandUnderTheirRows() {
    QFETCH(bool, bars);
    QFETCH(QStringList, labels);
    const auto rows = static_cast<int>(labels.size());
    ShownChart shown;
    QVERIFY(shown.Shown);
    shown.Show(bars, Values(rows), labels);

    const QRectF plot = shown.Chart.chart()->plotArea();
    // The plot is split into one equal slot per row, so row 1's middle lies half a slot in from
    // the left edge.
    const qreal rowWidth = plot.width() / rows;
    int found = 0;
    for (const AxisLabel& label : shown.Chart.AxisLabels()) {
      QCOMPARE(label.Text, labels[label.Row - 1]);
      // An empty label draws no text, so there is no item to place.
      if (label.Text.isEmpty()) continue;
      const QGraphicsTextItem* item = nullptr;
      for (QGraphicsItem* candidate : shown.Chart.scene()->items()) {
        auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(candidate);
        // The labels of each case are distinct, so at most one visible text matches.
        if (text != nullptr && text->isVisible() && text->toPlainText() == label.Text) item = text;
      }
      QVERIFY2(item != nullptr, qPrintable(label.Text));
      const qreal middle = plot.left() + (label.Row - 0.5) * rowWidth;
      // The label's centre may sit at most 2 pixels off the middle of its row's slot.
      QVERIFY2(std::abs(item->sceneBoundingRect().center().x() - middle) <= 2.0, qPrintable(label.Text));
      ++found;
    }
    QVERIFY(found > 0);
  }

  // Looked at on screen: the bars fill their rows from zero to the value and
  // leave the gaps between rows empty; the line that replaces them passes
  // through the values and leaves no bar behind.
  void DrawsWhatItHolds() {
    const QList<double> values{2.6, -1.4, 4.2};
    ShownChart shown;
    QVERIFY(shown.Shown);
    const auto* axis = qobject_cast<QValueAxis*>(shown.Chart.chart()->axes(Qt::Vertical).value(0));
    QVERIFY(axis != nullptr);
    // Maps a row, which may be fractional so that 1.5 is the border between rows 1 and 2, and a
    // value through the axis range to a scene point, then reads that pixel from a fresh grab.
    const auto pixel = [&](qreal row, double value) {
      const QRectF plot = shown.Chart.chart()->plotArea();
      const QPointF at(plot.left() + (row - 0.5) * plot.width() / 3.0,
                       plot.bottom() - (value - axis->min()) / (axis->max() - axis->min()) * plot.height());
      return shown.Chart.viewport()->grab().toImage().pixelColor(shown.Chart.mapFromScene(at));
    };
    // Treats a clearly bluish pixel as drawn; the bar fill 0x2f6db5 has blue exceeding red by 134.
    const auto inked = [](const QColor& c) { return c.blue() - c.red() > 60; };

    shown.Show(true, values, {"a", "b", "c"});
    // Half of each value lies between zero and the value whatever its sign (for -1.4 it is -0.7),
    // so it falls inside a bar that runs from zero.
    for (int row = 1; row <= 3; ++row)
      QVERIFY2(inked(pixel(row, values[row - 1] / 2.0)), qPrintable(QString::number(row)));
    QVERIFY(!inked(pixel(1.5, values[0] / 2.0)));  // between the bars
    QVERIFY(!inked(pixel(2.5, values[2] / 2.0)));

    // The same data as a line: the point at row 3's value is drawn, but half-way down is empty, so
    // no bar from the previous Show remains.
    shown.Show(false, values, {"a", "b", "c"});
    QVERIFY(inked(pixel(3, values[2])));
    QVERIFY(!inked(pixel(3, values[2] / 2.0)));
    QVERIFY(!inked(pixel(1, values[0] / 2.0)));
  }

  // The check box "B" clicked back and forth on the same channel.
  void BarsAndLineTakeTurns() {
    const QList<double> values = Values(60);
    const QStringList labels = Times(60);
    ShownChart shown;
    HistoryChart& chart = shown.Chart;
    QCOMPARE(chart.toolTip(), QStringLiteral("graphical value"));
    for (bool bars : {true, false, true, false}) {
      shown.Show(bars, values, labels);
      QCOMPARE(chart.IsBars(), bars);
      if (bars) {
        QCOMPARE(chart.DrawnPenWidth(), 1.0);  // a thin outline round bars of 8 pixels
      } else {
        QVERIFY(chart.DrawnPenWidth() >= 2.0 && chart.DrawnPenWidth() <= 3.0);
      }
      QCOMPARE(chart.RowCount(), 60);
      QCOMPARE(chart.RowValue(60), values[59]);
      // Sixty rows give spacing 2 and so 30 labels in both modes.
      QCOMPARE(chart.AxisLabels().size(), 30);
    }
  }

  void ValuesReadBackAsGiven_data() {
    QTest::addColumn<bool>("bars");
    QTest::newRow("bars") << true;
    QTest::newRow("line") << false;
  }

  void ValuesReadBackAsGiven() {
    QFETCH(bool, bars);
    // Small fractions, a large value and negatives must come back exactly as given, not as the
    // axis or readout rounds them.
    const QList<double> values{-3.25, 0.0, 0.001, 12345.678, -0.5, 4.2};
    const QStringList labels{"", "12:00:00", "", "", "12:00:00", "x"};
    HistoryChart chart;
    chart.Show(bars, values, labels);
    for (int row = 1; row <= 6; ++row) {
      QCOMPARE(chart.RowValue(row), values[row - 1]);
      QCOMPARE(chart.RowLabel(row), labels[row - 1]);
    }
    // Rows outside 1 to 6 read as NaN rather than as the nearest row.
    QVERIFY(std::isnan(chart.RowValue(0)));
    QVERIFY(std::isnan(chart.RowValue(7)));
  }

  // A short open after a long one: nothing of the long one is left over.
  void RebuildLeavesNothingBehind() {
    HistoryChart chart;
    chart.Show(true, Values(1000), Times(1000));
    // After 1000 rows at spacing 25, two rows must be back to spacing 0 with both labelled.
    chart.Show(false, {2.5, -1.0}, {"a", "b"});
    QCOMPARE(chart.RowCount(), 2);
    QCOMPARE(chart.Spacing(), 0);
    QCOMPARE(chart.AxisLabels(), (QList<AxisLabel>{{1, "a"}, {2, "b"}}));
    QCOMPARE(chart.RowLabel(3), QString());
    QVERIFY(std::isnan(chart.RowValue(3)));

    // An empty Show leaves no rows, no labels and NaN for any row.
    chart.Show(true, {}, {});
    QCOMPARE(chart.RowCount(), 0);
    QVERIFY(chart.AxisLabels().isEmpty());
    QVERIFY(std::isnan(chart.RowValue(1)));
  }

  void ValueAxisFitsTheData_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("line, a voltage") << false << QList<double>{7.1, 7.65, 7.3};
    QTest::newRow("bars, a voltage") << true << QList<double>{7.1, 7.65, 7.3};
    QTest::newRow("line, a current") << false << QList<double>{-120.0, 35.5, 0.0};
    QTest::newRow("bars, a current") << true << QList<double>{-120.0, 35.5, 0.0};
    QTest::newRow("line, flat") << false << QList<double>{3.3, 3.3};
    QTest::newRow("bars, flat zero") << true << QList<double>{0.0, 0.0};
  }

  // Every value inside the axis; bars also reach down (or up) to zero, while a
  // line uses the height for its own span.
  void ValueAxisFitsTheData() {
    QFETCH(bool, bars);
    QFETCH(QList<double>, values);
    HistoryChart chart;
    // One empty label per value; the test looks only at the value axis.
    chart.Show(bars, values, QStringList(values.size(), QString()));
    const auto* axis = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).value(0));
    QVERIFY(axis != nullptr);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The axis needs a real span even for flat data such as {3.3, 3.3} or {0.0, 0.0}.
    QVERIFY(axis->min() < axis->max());
    QVERIFY(axis->min() <= *low && *high <= axis->max());
    if (bars) {
      QVERIFY(axis->min() <= 0.0 && 0.0 <= axis->max());
    } else if (*high > *low) {
      // A line must fill at least 40% of the height: {7.1, 7.65, 7.3} spans 0.55, so the axis may
      // be at most 1.375 tall, while bars of the same data must reach from 0 up past 7.65.
      QVERIFY((*high - *low) / (axis->max() - axis->min()) >= 0.4);
    }
  }

  void ValueLabelsAreWrittenAsTheValueBoxesWriteThem_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("labels");  // bottom to top
    // The locale only picks the decimal mark: German and Portuguese write a comma, US English a
    // point, and large counts get no group separators.
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale portuguese(QLocale::Portuguese, QLocale::Portugal);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QList<double> battery{3.87, 4.1, 3.7};
    QTest::newRow("de_DE, a voltage") << german << true << battery << QStringList{"0,0", "2,0", "4,0", "6,0"};
    QTest::newRow("pt_PT, a voltage") << portuguese << true << battery << QStringList{"0,0", "2,0", "4,0", "6,0"};
    QTest::newRow("en_US, a voltage") << english << true << battery << QStringList{"0.0", "2.0", "4.0", "6.0"};
    QTest::newRow("de_DE, temperatures") << german << false << QList<double>{-50.44, -48.38}
                                         << QStringList{"-51,0", "-50,0", "-49,0", "-48,0"};
    QTest::newRow("de_DE, a counter: no group separators, no decimals")
        << german << true << QList<double>{2000000000.0, 1500000000.0}
        << QStringList{"0", "500000000", "1000000000", "1500000000", "2000000000"};
    QTest::newRow("en_US, a flat byte: whole steps")
        << english << false << QList<double>{5.0, 5.0} << QStringList{"4", "5", "6"};
  }

  void ValueLabelsAreWrittenAsTheValueBoxesWriteThem() {
    QFETCH(QLocale, locale);
    QFETCH(bool, bars);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, labels);
    ShownChart shown;
    QVERIFY(shown.Shown);
    // The locale is set before Show, so the labels made by Show use it.
    shown.Chart.SetNumberLocale(locale);
    shown.Show(bars, values, QStringList(values.size(), QStringLiteral("12:00:00")));
    QCOMPARE(ValueLabels(shown.Chart), labels);
  }

  // In the window the chart stands in a box with a bold title; its labels
  // stay regular.
  void LabelsAreRegularInABoldFrame() {
    // In Qt a child widget takes its parent's font, so this bold title font reaches the chart
    // unless the chart's texts carry their own.
    QGroupBox frame(QStringLiteral("Thres 1 Batt (V)"));
    QFont bold = frame.font();
    bold.setBold(true);
    frame.setFont(bold);
    HistoryChart chart(&frame);
    chart.setGeometry(8, 24, 657, 225);
    frame.resize(673, 257);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    chart.Show(true, Values(10), Times(10));
    QCoreApplication::processEvents();
    const QList<const QGraphicsTextItem*> texts = Texts(chart);
    // Ten row labels plus the value labels, so more than ten texts must be visible.
    QVERIFY(texts.size() > 10);
    for (const QGraphicsTextItem* text : texts) QVERIFY2(!text->font().bold(), qPrintable(text->toPlainText()));
  }

  // Nothing of an axis is drawn without data, before and after a chart with
  // data: the picture is the chart's background alone.
  void AnEmptyChartIsBlank() {
    ShownChart shown;
    QVERIFY(shown.Shown);
    for (int rows : {0, 10, 0}) {
      shown.Show(true, Values(rows), Times(rows));
      const QImage picture = shown.Picture();
      // The centre pixel is taken as the background; with no rows every pixel must match it, with
      // ten rows some must differ.
      const int background = CountPixels(picture, picture.pixelColor(picture.width() / 2, picture.height() / 2));
      if (rows == 0) {
        QCOMPARE(background, picture.width() * picture.height());
      } else {
        QVERIFY(background < picture.width() * picture.height());
      }
    }
  }

  void NarrowBarsHaveNoOutline_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("outlined");
    QTest::newRow("40 rows") << 40 << true;
    QTest::newRow("150 rows: 3-pixel bars") << 150 << true;
    QTest::newRow("360 rows") << 360 << false;
    QTest::newRow("1000 rows") << 1000 << false;
  }

  // Outlines side by side would merge into one dark block: the bars' own
  // colour must be what the plot shows.
  void NarrowBarsHaveNoOutline() {
    QFETCH(int, rows);
    QFETCH(bool, outlined);
    ShownChart shown;
    QVERIFY(shown.Shown);
    QList<double> values(rows, 4.0);
    shown.Show(true, values, Times(rows));
    const QImage picture = shown.Picture();
    // The bar fill and its outline colours, counted as exact pixels.
    const int fill = CountPixels(picture, QColor(0x2f, 0x6d, 0xb5));
    const int outline = CountPixels(picture, QColor(0x1d, 0x4a, 0x80));
    // Pen width 1.0 means outlined bars, 0.0 none; 150 rows still keep the outline, 360 do not.
    QCOMPARE(shown.Chart.DrawnPenWidth(), outlined ? 1.0 : 0.0);
    QVERIFY(fill > 0);
    if (outlined) {
      QVERIFY(outline > 0);
    } else {
      QCOMPARE(outline, 0);
    }
  }

  void ACornerControlCoversNoLabel_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("10 rows, flat labels") << 10;
    QTest::newRow("40 rows, upright labels") << 40;
    QTest::newRow("1000 rows") << 1000;
  }

  // "B" stands in the chart's bottom right corner.
  void ACornerControlCoversNoLabel() {
    QFETCH(int, rows);
    ShownChart shown;
    QVERIFY(shown.Shown);
    // The corner is reserved before Show, so the layout of the first drawing already leaves it
    // free.
    const QSize corner(30, 17);
    shown.Chart.ReserveCorner(corner);
    shown.Show(true, Values(rows), Times(rows));
    const QRect covered(QPoint(shown.Chart.width() - corner.width(), shown.Chart.height() - corner.height()), corner);
    for (const QGraphicsTextItem* text : Texts(shown.Chart)) {
      // A mapped scene rectangle becomes a polygon in widget pixels; its bounding box is what gets
      // tested for overlap.
      const QRect place = shown.Chart.mapFromScene(text->sceneBoundingRect()).boundingRect();
      QVERIFY2(!place.intersects(covered), qPrintable(text->toPlainText()));
    }
    // The plot itself must also end left of the reserved corner.
    QVERIFY(shown.Chart.chart()->plotArea().right() < covered.left());
  }

  // --- Cursor, readout, zoom and pan ---------------------------------------

  void TheCursorMarksTheRecordOnView() {
    ShownChart shown;
    QVERIFY(shown.Shown);
    shown.Show(true, Values(100), Times(100));
    const QColor cursor(200, 0, 0);
    // Before a cursor row is set, no pixel has the cursor colour.
    QCOMPARE(CountPixels(shown.Picture(), cursor), 0);
    shown.Chart.SetCursorRow(30);
    QCoreApplication::processEvents();
    // One column of the plot is marked, the one of row 30.
    const QImage picture = shown.Picture();
    QList<int> marked;
    for (int x = 0; x < picture.width(); ++x) {
      int n = 0;
      for (int y = 0; y < picture.height(); ++y) n += picture.pixelColor(x, y) == cursor ? 1 : 0;
      // A column counts as marked only when over a quarter of its height has the cursor colour.
      if (n > picture.height() / 4) marked.append(x);
    }
    QCOMPARE(marked.size(), 1);
    // RowAt turns a viewport x into a row number, so the one marked column must lie in row 30's
    // slot.
    QCOMPARE(shown.Chart.RowAt(marked.front()), 30);
  }

  void AClickChoosesTheRowAndTheMouseReadsItOut() {
    ShownChart shown;
    QVERIFY(shown.Shown);
    shown.Chart.SetNumberLocale(QLocale(QLocale::German, QLocale::Germany));
    shown.Show(false, Values(60), Times(60));
    const QRectF plot = shown.Chart.chart()->plotArea();
    // Steps right from the plot's edge to the first pixel of row 43, then goes 2 pixels further in
    // so the point is inside the row.
    int x = static_cast<int>(plot.left());
    while (shown.Chart.RowAt(x) != 43) ++x;
    const QPoint at(x + 2, static_cast<int>(plot.center().y()));
    QCOMPARE(shown.Chart.RowAt(at.x()), 43);
    QTest::mouseMove(shown.Chart.viewport(), at);
    // Row 43: its time, and (42 % 5 - 2) * 1.25 + 0.42 in the locale.
    QCOMPARE(shown.Chart.Readout(), QStringLiteral("#43   01:00:28   0,420"));
    // The spy starts after the move, so only the click can emit RowChosen.
    QSignalSpy chosen(&shown.Chart, &HistoryChart::RowChosen);
    QTest::mouseClick(shown.Chart.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.first().first().toInt(), 43);
  }

  void ZoomShowsFewerRowsAndResetShowsThemAll() {
    ShownChart shown;
    QVERIFY(shown.Shown);
    shown.Show(true, Values(1000), Times(1000));
    QCOMPARE(shown.Chart.Spacing(), 25);
    const QList<AxisLabel> whole = shown.Chart.AxisLabels();
    // The reset button is a tool button child of the chart and is hidden while nothing is zoomed.
    auto* reset = shown.Chart.findChild<QToolButton*>();
    QVERIFY(reset != nullptr && !reset->isVisible());

    shown.Chart.ZoomToRows(101, 130);
    QCoreApplication::processEvents();
    QVERIFY(shown.Chart.Zoomed());
    QVERIFY(reset->isVisible());
    QCOMPARE(shown.Chart.Spacing(), 0);  // thirty rows: every one labelled
    const QList<AxisLabel> labels = shown.Chart.AxisLabels();
    QCOMPARE(labels.size(), 30);
    QCOMPARE(labels.front().Row, 101);
    QCOMPARE(labels.front().Text, Times(1000)[100]);
    // The value scale fits the rows on view.
    QList<double> onView = Values(1000).mid(100, 30);
    const double highest = *std::max_element(onView.begin(), onView.end());
    const QStringList scale = ValueLabels(shown.Chart);
    // The whole 1000 rows reach about 12.5 while rows 101 to 130 peak near 3.8, so a top label
    // under that peak plus 2 shows the scale fits the rows on view.
    QVERIFY(scale.last().toDouble() < highest + 2.0);

    // A live batch adds rows: the rows on view stay.
    shown.Show(true, Values(1000) + Values(5), Times(1005));
    QCOMPARE(shown.Chart.FirstRowOnView(), 101);
    QCOMPARE(shown.Chart.LastRowOnView(), 130);
    // With the newest row on view, the view moves on with the newest.
    shown.Chart.ZoomToRows(986, 1005);
    shown.Show(true, Values(1000) + Values(8), Times(1008));
    QCOMPARE(shown.Chart.FirstRowOnView(), 989);
    QCOMPARE(shown.Chart.LastRowOnView(), 1008);
    shown.Chart.ZoomToRows(101, 130);

    // The wheel zooms about the row under the mouse, which stays under it.
    const QRectF plot = shown.Chart.chart()->plotArea();
    int x = static_cast<int>(plot.left());
    while (shown.Chart.RowAt(x) != 110) ++x;
    const QPointF at(x, plot.center().y());
    // An angle delta of -240 is two wheel notches; the check after it expects a wider view.
    QWheelEvent wheel(at, shown.Chart.viewport()->mapToGlobal(at), {}, QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(shown.Chart.viewport(), &wheel);
    QVERIFY(shown.Chart.LastRowOnView() - shown.Chart.FirstRowOnView() + 1 > 30);
    // The row under the mouse may move by at most one row after the zoom.
    QVERIFY(std::abs(shown.Chart.RowAt(x) - 110) <= 1);

    reset->click();
    QCoreApplication::processEvents();
    QVERIFY(!shown.Chart.Zoomed());
    QCOMPARE(shown.Chart.RowCount(), 1008);
    // Showing the original 1000 rows again after the reset must give the same labels as before any
    // zoom.
    shown.Show(true, Values(1000), Times(1000));
    QCOMPARE(shown.Chart.AxisLabels(), whole);
  }

  void ADragPansAlongTheRows() {
    ShownChart shown;
    QVERIFY(shown.Shown);
    shown.Show(true, Values(200), Times(200));
    shown.Chart.ZoomToRows(51, 70);
    const QRectF plot = shown.Chart.chart()->plotArea();
    const QPoint start(static_cast<int>(plot.center().x()), static_cast<int>(plot.center().y()));
    // Twenty rows fill the plot width, so dragging left by half the width moves the view ten rows
    // on, from 51 to 70 to 61 to 80.
    const QPoint end = start - QPoint(static_cast<int>(plot.width() / 2), 0);  // half the plot: ten rows on
    QSignalSpy chosen(&shown.Chart, &HistoryChart::RowChosen);
    QTest::mousePress(shown.Chart.viewport(), Qt::LeftButton, {}, start);
    // The move carries the held left button in its button state, which makes it a drag rather than
    // a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(end), shown.Chart.viewport()->mapToGlobal(QPointF(end)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(shown.Chart.viewport(), &move);
    QTest::mouseRelease(shown.Chart.viewport(), Qt::LeftButton, {}, end);
    QCOMPARE(shown.Chart.FirstRowOnView(), 61);
    QCOMPARE(shown.Chart.LastRowOnView(), 80);
    // A drag must not count as a click that chooses a row.
    QCOMPARE(chosen.count(), 0);
  }
};

QTEST_MAIN(HistoryChartTest)
#include "history_chart_test.moc"
