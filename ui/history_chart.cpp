#include "history_chart.h"

#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QPainter>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kw::ui {
namespace {

// The window's old chart gave the bar outline a width of 1 and the line a
// width of 30 in its own unit, twentieths of a point. At 96 pixels per inch
// that is width / 15 pixels; the bar outline stays at the thinnest line a
// screen can draw, 1 pixel, and the line becomes 2 pixels.
constexpr qreal DrawnWidth(int oldWidth) { return std::max(1.0, oldWidth / 15.0); }
constexpr qreal kBarOutlineWidth = DrawnWidth(1);
constexpr qreal kLineWidth = DrawnWidth(30);

// Half the width of a bar, in rows.
constexpr qreal kHalfBar = 0.4;

const QColor kSeriesColor(0x2f, 0x6d, 0xb5);
const QColor kOutlineColor(0x1d, 0x4a, 0x80);
const QColor kAxisColor(0x60, 0x60, 0x60);
const QColor kGridColor(0xe4, 0xe4, 0xe4);

// Axis labels are rendered as rich text: row labels come from the received
// time-stamp frames and must show as the characters they are.
QString LabelMarkup(const QString& text) {
  QString markup = text.toHtmlEscaped();
  markup.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
  return markup;
}

}  // namespace

int CategorySpacing(int rows) {
  if (rows <= kAutoSpacingRows) return 0;
  const int whole = rows / kAutoSpacingRows;
  const int rest = rows % kAutoSpacingRows;
  const int half = kAutoSpacingRows / 2;
  if (rest > half || (rest == half && whole % 2 == 1)) return whole + 1;
  return whole;
}

HistoryChart::HistoryChart(QWidget* parent)
    : QChartView(parent),
      chart_(new QChart),
      barTops_(new QLineSeries),
      barBase_(new QLineSeries),
      bars_(new QAreaSeries(barTops_, barBase_)),
      line_(new QLineSeries),
      axisX_(new QCategoryAxis),
      axisY_(new QValueAxis) {
  setToolTip(tr("graphical value"));
  setRenderHint(QPainter::Antialiasing);
  setChart(chart_);  // the view owns the chart, the chart the series and axes

  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->legend()->hide();
  chart_->setBackgroundRoundness(0);
  chart_->setMargins(QMargins(2, 4, 6, 2));
  chart_->layout()->setContentsMargins(0, 0, 0, 0);

  // The bars are one outlined area rather than a bar series: a bar series
  // makes a graphics item of every bar, and creating, laying out and painting
  // a thousand of them takes longer than a frame.
  bars_->setBrush(kSeriesColor);
  bars_->setPen(QPen(kOutlineColor, kBarOutlineWidth));
  // The line is drawn segment by segment; square caps close the joints at a
  // fraction of the cost of round ones.
  line_->setPen(QPen(kSeriesColor, kLineWidth, Qt::SolidLine, Qt::SquareCap));

  QFont small = font();
  small.setPointSizeF(7.5);
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(axisX_), static_cast<QAbstractAxis*>(axisY_)}) {
    axis->setLabelsFont(small);
    axis->setLabelsColor(kAxisColor);
    axis->setLinePenColor(kAxisColor);
    axis->setGridLineColor(kGridColor);
  }
  // Labels and ticks stand on the rows themselves; a vertical grid line at
  // every one of them would only crowd the plot.
  axisX_->setGridLineVisible(false);
  axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  axisX_->setTruncateLabels(false);
  axisX_->setStartValue(-0.5);

  chart_->addSeries(bars_);
  chart_->addSeries(line_);
  chart_->addAxis(axisX_, Qt::AlignBottom);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(bars_), static_cast<QAbstractSeries*>(line_)}) {
    series->attachAxis(axisX_);
    series->attachAxis(axisY_);
  }

  Show(false, {}, {});
}

void HistoryChart::Show(bool bars, const QList<double>& values, const QStringList& labels) {
  const auto rows = values.size();
  showsBars_ = bars;
  spacing_ = CategorySpacing(static_cast<int>(std::min<qsizetype>(rows, std::numeric_limits<int>::max())));
  labels_ = labels.mid(0, rows);
  while (labels_.size() < rows) labels_.append(QString());

  // Every change of an axis range lays the axis out again on the spot, all
  // its labels included. The old labels go first, so that the ranges change
  // on an axis without labels; the new ones come last and are laid out once,
  // with the rest of the chart.
  const QStringList old = axisX_->categoriesLabels();
  for (auto it = old.crbegin(); it != old.crend(); ++it) axisX_->remove(*it);
  axisX_->setRange(-0.5, rows > 0 ? static_cast<qreal>(rows) - 0.5 : 0.5);
  SetValueScale(values);

  // Only the form on show holds the data. Each series gets its points in one
  // call, which redraws it once.
  QList<QPointF> points;
  if (bars) {
    points.reserve(rows * 4);
    for (qsizetype i = 0; i < rows; ++i) {
      const auto x = static_cast<qreal>(i);
      points.append({QPointF(x - kHalfBar, 0.0), QPointF(x - kHalfBar, values[i]), QPointF(x + kHalfBar, values[i]),
                     QPointF(x + kHalfBar, 0.0)});
    }
    barTops_->replace(points);
    barBase_->replace({QPointF(-0.5, 0.0), QPointF(rows > 0 ? static_cast<qreal>(rows) - 0.5 : 0.5, 0.0)});
    line_->clear();
  } else {
    points.reserve(rows);
    for (qsizetype i = 0; i < rows; ++i) points.append(QPointF(static_cast<qreal>(i), values[i]));
    line_->replace(points);
    barTops_->clear();
    barBase_->clear();
  }
  bars_->setVisible(bars);
  line_->setVisible(!bars);

  SetRowLabels();
}

void HistoryChart::SetValueScale(const QList<double>& values) {
  axisY_->setLabelsVisible(!values.isEmpty());
  if (values.isEmpty()) {
    axisY_->setRange(0.0, 1.0);
    return;
  }
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  qreal low = *lowest;
  qreal high = *highest;
  if (showsBars_) {
    // Bars grow from zero; an axis that left it out would misstate their length.
    low = std::min(low, 0.0);
    high = std::max(high, 0.0);
  }
  if (low == high) {
    low -= 1.0;
    high += 1.0;
    if (showsBars_ && *lowest >= 0.0) low = 0.0;
  }
  // About four steps of 1, 2 or 5 times a power of ten, the ends on a step.
  const qreal rough = (high - low) / 4.0;
  const qreal magnitude = std::pow(10.0, std::floor(std::log10(rough)));
  const qreal fraction = rough / magnitude;
  const qreal step = magnitude * (fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0);
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  axisY_->setTickCount(static_cast<int>(std::lround((high - low) / step)) + 1);
  axisY_->setRange(low, high);
}

void HistoryChart::SetRowLabels() {
  const int step = spacing_ > 0 ? spacing_ : 1;
  const auto rows = labels_.size();
  QFontMetrics metrics(axisX_->labelsFont());
  int widest = 0;
  int count = 0;
  for (qsizetype row = 1; row <= rows; row += step) {
    const QString& text = labels_[row - 1];
    widest = std::max(widest, metrics.horizontalAdvance(text));
    // Category keys must be unique and must not be empty (the axis takes an
    // empty key for its own start), row labels may be both: the row number
    // goes into an HTML comment, which makes the key unique and shows nothing.
    axisX_->append(LabelMarkup(text) + QStringLiteral("<!--%1-->").arg(row), static_cast<qreal>(row - 1));
    ++count;
  }

  // Labels lie flat when they all fit side by side, else they stand upright.
  const QRectF plot = chart_->plotArea();
  const qreal room = plot.width() > 0 ? plot.width() : width() - 60;
  const qreal needed = count * (widest + metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
  axisX_->setLabelsAngle(needed <= room ? 0 : -90);
}

QString HistoryChart::RowLabel(int row) const {
  if (row < 1 || row > RowCount()) return {};
  return labels_[row - 1];
}

double HistoryChart::RowValue(int row) const {
  if (row < 1 || row > RowCount()) return std::numeric_limits<double>::quiet_NaN();
  // The top left corner of the bar, or the point of the line.
  return showsBars_ ? barTops_->at((row - 1) * 4 + 1).y() : line_->at(row - 1).y();
}

QList<AxisLabel> HistoryChart::AxisLabels() const {
  QList<AxisLabel> shown;
  for (const QString& key : axisX_->categoriesLabels()) {
    const int row = static_cast<int>(std::lround(axisX_->endValue(key))) + 1;
    QString text = QTextDocumentFragment::fromHtml(key).toPlainText();
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    shown.append({row, text});
  }
  return shown;
}

qreal HistoryChart::DrawnPenWidth() const {
  return showsBars_ ? bars_->pen().widthF() : line_->pen().widthF();
}

}  // namespace kw::ui
