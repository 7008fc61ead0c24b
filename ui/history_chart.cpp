#include "history_chart.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QPainter>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kw::ui {
namespace {

// The chart's pen widths, 1 for the bar outline and 30 for the line, are
// given in twentieths of a point: at 96 pixels per inch a width w is w / 15
// pixels, and nothing is drawn thinner than one pixel, which makes a 1 pixel
// outline round the bars and a 2 pixel line.
constexpr qreal DrawnWidth(int oldWidth) { return std::max(1.0, oldWidth / 15.0); }
constexpr qreal kBarOutlineWidth = DrawnWidth(1);
constexpr qreal kLineWidth = DrawnWidth(30);

// Half the width of a bar, in rows.
constexpr qreal kHalfBar = 0.4;

// Qt Charts draws its series at this height; grid lines lie below.
constexpr qreal kSeriesZ = 4.0;

const QColor kSeriesColor(0x2f, 0x6d, 0xb5);
const QColor kOutlineColor(0x1d, 0x4a, 0x80);
const QColor kAxisColor(0x60, 0x60, 0x60);
const QColor kGridColor(0xe4, 0xe4, 0xe4);

// Axis labels are rendered as rich text; row labels come from the received
// time-stamp frames and must show as the characters they are.
QString LabelMarkup(const QString& text) {
  QString markup = text.toHtmlEscaped();
  markup.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
  return markup;
}

}  // namespace

// The bars, drawn straight into the plot area. A bar series of Qt Charts
// makes a graphics item with its own connections of every bar and makes all
// of them anew whenever its values change; at a thousand rows that alone
// takes most of a frame. Here a rebuild hands over the values and the next
// paint draws all rectangles in one call.
class BarsItem final : public QGraphicsItem {
 public:
  BarsItem(QChart* chart, const QValueAxis* x, const QValueAxis* y)
      : QGraphicsItem(chart), chart_(chart), x_(x), y_(y) {
    setZValue(kSeriesZ);
  }

  const QList<double>& Values() const { return values_; }
  QPen Pen() const { return BarWidth() >= kMinOutlinedBarWidth ? pen_ : QPen(Qt::NoPen); }

  // Whole pixels, every bar equally wide; 0 before the chart is laid out.
  qreal BarWidth() const {
    const qreal spanX = x_->max() - x_->min();
    if (plot_.isEmpty() || spanX <= 0.0) return 0.0;
    return std::max(1.0, std::round(2.0 * kHalfBar * plot_.width() / spanX));
  }

  void SetValues(const QList<double>& values) {
    values_ = values;
    update();
  }

  void PlotAreaChanged() {
    prepareGeometryChange();
    plot_ = chart_->plotArea();
  }

  QRectF boundingRect() const override { return plot_; }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    const qreal spanX = x_->max() - x_->min();
    const qreal spanY = y_->max() - y_->min();
    if (values_.isEmpty() || plot_.isEmpty() || spanX <= 0.0 || spanY <= 0.0) return;
    const qreal scaleX = plot_.width() / spanX;
    const qreal scaleY = plot_.height() / spanY;
    // Edges on whole pixels, every bar equally wide, and no antialiasing:
    // crisp outlines, and at a thousand rows less than half the drawing time.
    const qreal barWidth = BarWidth();
    const auto py = [&](qreal y) { return std::round(plot_.bottom() - (y - y_->min()) * scaleY); };
    const qreal base = py(0.0);
    rects_.resize(values_.size());
    for (qsizetype i = 0; i < values_.size(); ++i) {
      const qreal left = std::round(plot_.left() + (static_cast<qreal>(i) - x_->min()) * scaleX - barWidth / 2.0);
      rects_[i] = QRectF(QPointF(left, py(values_[i])), QPointF(left + barWidth, base)).normalized();
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setClipRect(plot_);
    painter->setPen(Pen());
    painter->setBrush(kSeriesColor);
    painter->drawRects(rects_.constData(), static_cast<int>(rects_.size()));
    painter->restore();
  }

 private:
  QChart* chart_;
  const QValueAxis* x_;
  const QValueAxis* y_;
  QPen pen_{kOutlineColor, kBarOutlineWidth};
  QRectF plot_;
  QList<double> values_;
  QList<QRectF> rects_;  // kept to spare an allocation per paint
};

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
      line_(new QLineSeries),
      axisX_(new QCategoryAxis),
      axisY_(new QValueAxis),
      bars_(new BarsItem(chart_, axisX_, axisY_)) {
  setToolTip(tr("graphical value"));
  setRenderHint(QPainter::Antialiasing);
  setChart(chart_);  // the view owns the chart, the chart all the rest

  chart_->setAnimationOptions(QChart::NoAnimation);
  chart_->legend()->hide();
  chart_->setBackgroundRoundness(0);
  SetMargins();
  chart_->layout()->setContentsMargins(0, 0, 0, 0);
  SetNumberLocale(QLocale());

  // Qt Charts draws a solid line segment by segment; square caps close the
  // joints at a fraction of the cost of round ones.
  line_->setPen(QPen(kSeriesColor, kLineWidth, Qt::SolidLine, Qt::SquareCap));

  SetAxisFonts();
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(axisX_), static_cast<QAbstractAxis*>(axisY_)}) {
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

  chart_->addSeries(line_);
  chart_->addAxis(axisX_, Qt::AlignBottom);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  line_->attachAxis(axisX_);
  line_->attachAxis(axisY_);
  connect(chart_, &QChart::plotAreaChanged, this, [this] { bars_->PlotAreaChanged(); });

  Show(false, {}, {});
}

void HistoryChart::SetNumberLocale(QLocale locale) {
  // "2000000000", as the value boxes write it, not "2,000,000,000".
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  chart_->setLocale(locale);
  chart_->setLocalizeNumbers(true);
}

void HistoryChart::ReserveCorner(QSize size) {
  corner_ = size;
  SetMargins();
}

void HistoryChart::SetMargins() {
  // Upright time labels reach to the chart's bottom edge, so a control in
  // the corner needs the plot to end to its left; half a label's height
  // more keeps the last label clear of it as well.
  const int right = corner_.isEmpty() ? 6 : corner_.width() + QFontMetrics(axisX_->labelsFont()).height() / 2 + 2;
  chart_->setMargins(QMargins(2, 4, right, 2));
}

void HistoryChart::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    SetAxisFonts();
    SetMargins();
  }
}

void HistoryChart::SetAxisFonts() {
  // The window's typeface, small enough for forty upright labels side by
  // side, and regular even where the chart stands in a box with a bold title.
  QFont small = font();
  small.setPointSizeF(7.5);
  small.setBold(false);
  axisX_->setLabelsFont(small);
  axisY_->setLabelsFont(small);
}

void HistoryChart::Show(bool bars, const QList<double>& values, const QStringList& labels) {
  const auto rows = values.size();
  showsBars_ = bars;
  spacing_ = CategorySpacing(static_cast<int>(rows));
  labels_ = labels.mid(0, rows);
  while (labels_.size() < rows) labels_.append(QString());

  // Every change of an axis range lays out again, on the spot, the axis with
  // all its labels and the line with all its points. So the old labels and
  // points go first, the ranges change on an empty chart, and the new points
  // and labels come last, to be laid out once with the rest of the chart.
  const QStringList old = axisX_->categoriesLabels();
  for (auto it = old.crbegin(); it != old.crend(); ++it) axisX_->remove(*it);
  line_->clear();
  bars_->SetValues({});
  axisX_->setRange(-0.5, rows > 0 ? static_cast<qreal>(rows) - 0.5 : 0.5);
  SetValueScale(values);

  // Only the form on show holds the data.
  if (bars) {
    bars_->SetValues(values);
  } else {
    QList<QPointF> points;
    points.reserve(rows);
    for (qsizetype i = 0; i < rows; ++i) points.append(QPointF(static_cast<qreal>(i), values[i]));
    line_->replace(points);  // in one call, which lays the line out once
  }
  bars_->setVisible(bars);
  line_->setVisible(!bars);
  // An axis without data is a line and a tick floating in white; an empty
  // chart is a blank plot.
  axisX_->setVisible(rows > 0);
  axisY_->setVisible(rows > 0);

  SetRowLabels();
}

void HistoryChart::SetValueScale(const QList<double>& values) {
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
  qreal step = magnitude * (fraction <= 1.0 ? 1.0 : fraction <= 2.0 ? 2.0 : fraction <= 5.0 ? 5.0 : 10.0);
  // Counters and raw bytes have no values between whole numbers; a scale
  // marking 0.5 steps would suggest they had.
  const bool whole = std::all_of(values.begin(), values.end(), [](double v) { return std::nearbyint(v) == v; });
  if (whole) step = std::max(step, 1.0);
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  axisY_->setTickCount(static_cast<int>(std::lround((high - low) / step)) + 1);
  axisY_->setRange(low, high);
  // One decimal more than the step needs ("6.0" for steps of 2) for
  // measured values, none for whole ones.
  const int decimals = whole ? 0 : std::max(0, -static_cast<int>(std::floor(std::log10(step)))) + 1;
  axisY_->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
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
  return showsBars_ ? bars_->Values().at(row - 1) : line_->at(row - 1).y();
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
  const QPen pen = showsBars_ ? bars_->Pen() : line_->pen();
  return pen.style() == Qt::NoPen ? 0.0 : pen.widthF();
}

}  // namespace kw::ui
