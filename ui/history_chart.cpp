#include "history_chart.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart_scale.h"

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
const QColor kCursorColor(200, 0, 0);

// A press that moves less than this is a click, not a drag.
constexpr int kClickSlack = 3;
// Each notch of the wheel shows this share of the rows on view.
constexpr double kZoomPerNotch = 0.8;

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
      bars_(new BarsItem(chart_, axisX_, axisY_)),
      cursor_(new QGraphicsLineItem(chart_)),
      readoutBack_(new QGraphicsRectItem(chart_)),
      readout_(new QGraphicsSimpleTextItem(chart_)),
      reset_(new QToolButton(this)) {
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
  connect(chart_, &QChart::plotAreaChanged, this, [this] {
    bars_->PlotAreaChanged();
    PlaceMarks();
  });

  cursor_->setPen(QPen(kCursorColor, 1, Qt::DashLine));
  cursor_->setZValue(kSeriesZ + 1);
  cursor_->hide();
  readoutBack_->setPen(Qt::NoPen);
  readoutBack_->setBrush(QColor(255, 255, 255, 225));
  readoutBack_->setZValue(kSeriesZ + 2);
  readoutBack_->hide();
  readout_->setZValue(kSeriesZ + 3);
  readout_->hide();
  setMouseTracking(true);
  reset_->setText(tr("reset"));
  reset_->setToolTip(tr("Show every record again"));
  reset_->setFocusPolicy(Qt::NoFocus);
  reset_->hide();
  connect(reset_, &QToolButton::clicked, this, &HistoryChart::ResetZoom);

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
  readout_->setFont(small);
}

void HistoryChart::Show(bool bars, const QList<double>& values, const QStringList& labels) {
  const auto rows = values.size();
  // Live reception adds rows to a zoomed chart: the rows on view stay, or,
  // with the newest row on view, move on with the newest as the record
  // view does.
  const bool keepZoom = Zoomed() && rows >= viewLast_;
  if (keepZoom && viewLast_ == RowCount() && rows > RowCount()) {
    const int added = static_cast<int>(rows) - RowCount();
    viewFirst_ += added;
    viewLast_ += added;
  }
  showsBars_ = bars;
  values_ = values;
  labels_ = labels.mid(0, rows);
  while (labels_.size() < rows) labels_.append(QString());
  if (!keepZoom) {
    viewFirst_ = 1;
    viewLast_ = static_cast<int>(rows);
  }

  // Every change of an axis range lays out again, on the spot, the axis with
  // all its labels and the line with all its points. So the old labels and
  // points go first, the ranges change on an empty chart, and the new points
  // and labels come last, to be laid out once with the rest of the chart.
  const QStringList old = axisX_->categoriesLabels();
  for (auto it = old.crbegin(); it != old.crend(); ++it) axisX_->remove(*it);
  line_->clear();
  bars_->SetValues({});
  axisX_->setRange(viewFirst_ - 1.5, rows > 0 ? viewLast_ - 0.5 : 0.5);
  SetValueScale(values_.mid(viewFirst_ - 1, viewLast_ - viewFirst_ + 1));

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
  if (hoveredRow_ > RowCount()) hoveredRow_ = 0;
  reset_->setVisible(Zoomed());
  PlaceMarks();
}

bool HistoryChart::Zoomed() const { return viewFirst_ > 1 || viewLast_ < RowCount(); }

void HistoryChart::ZoomToRows(int first, int last) {
  const int rows = RowCount();
  if (rows == 0) return;
  const int count = std::clamp(last - first + 1, std::min(kFewestRowsOnView, rows), rows);
  first = std::clamp(first, 1, rows - count + 1);
  if (first == viewFirst_ && first + count - 1 == viewLast_) return;
  viewFirst_ = first;
  viewLast_ = first + count - 1;
  ApplyView();
}

void HistoryChart::ResetZoom() {
  if (Zoomed()) ZoomToRows(1, RowCount());
}

void HistoryChart::ApplyView() {
  const QStringList old = axisX_->categoriesLabels();
  for (auto it = old.crbegin(); it != old.crend(); ++it) axisX_->remove(*it);
  axisX_->setRange(viewFirst_ - 1.5, viewLast_ - 0.5);
  SetValueScale(values_.mid(viewFirst_ - 1, viewLast_ - viewFirst_ + 1));
  SetRowLabels();
  reset_->setVisible(Zoomed());
  PlaceMarks();
}

double HistoryChart::XOfRow(int row) const {
  const QRectF plot = chart_->plotArea();
  const qreal span = axisX_->max() - axisX_->min();
  return plot.left() + (row - 1 - axisX_->min()) * plot.width() / (span > 0 ? span : 1.0);
}

int HistoryChart::RowAt(int x) const {
  const QRectF plot = chart_->plotArea();
  const qreal span = axisX_->max() - axisX_->min();
  if (RowCount() == 0 || plot.isEmpty() || span <= 0 || x < plot.left() || x > plot.right()) return 0;
  const auto row = static_cast<int>(std::lround(axisX_->min() + (x - plot.left()) * span / plot.width())) + 1;
  return std::clamp(row, viewFirst_, viewLast_);
}

QString HistoryChart::ReadoutFor(int row) const {
  if (row < 1 || row > RowCount() || row > values_.size()) return {};
  // From the values given, not from what draws them: a rebuild under way
  // (which moves the plot and so the marks) has handed them over only in part.
  const QString value = chart_->locale().toString(values_.value(row - 1), 'f', ReadoutDecimals(decimals_));
  return QStringLiteral("#%1   %2   %3").arg(row).arg(labels_[row - 1], value);
}

QString HistoryChart::Readout() const { return readout_->isVisible() ? readout_->text() : QString(); }

void HistoryChart::SetCursorRow(int row) {
  cursorRow_ = row;
  PlaceMarks();
}

void HistoryChart::SetBounds(const QList<BoundLine>& lines) {
  if (lines == bounds_) return;
  bounds_ = lines;
  while (boundItems_.size() < bounds_.size()) {
    auto* item = new QGraphicsLineItem(chart_);
    // Over the values: bars reach up past the bounds they cross and would
    // hide a line below them. Under the cursor.
    item->setZValue(kSeriesZ + 0.5);
    boundItems_.append(item);
  }
  for (qsizetype i = 0; i < bounds_.size(); ++i) {
    boundItems_[i]->setPen(QPen(bounds_[i].Colour, 1));
  }
  PlaceMarks();
}

void HistoryChart::PlaceMarks() {
  const QRectF plot = chart_->plotArea();
  const double low = axisY_->min();
  const double high = axisY_->max();
  for (qsizetype i = 0; i < boundItems_.size(); ++i) {
    const bool shown = i < bounds_.size() && !plot.isEmpty() && RowCount() > 0 && high > low &&
                       bounds_[i].Value >= low && bounds_[i].Value <= high;
    if (shown) {
      const qreal y = std::round(plot.bottom() - (bounds_[i].Value - low) * plot.height() / (high - low)) + 0.5;
      boundItems_[i]->setLine(QLineF(plot.left(), y, plot.right(), y));
    }
    boundItems_[i]->setVisible(shown);
  }
  const bool cursorShown = !plot.isEmpty() && cursorRow_ >= viewFirst_ && cursorRow_ <= viewLast_;
  if (cursorShown) {
    const qreal x = std::round(XOfRow(cursorRow_)) + 0.5;
    cursor_->setLine(QLineF(x, plot.top(), x, plot.bottom()));
  }
  cursor_->setVisible(cursorShown);
  const bool readoutShown = !plot.isEmpty() && hoveredRow_ >= 1 && hoveredRow_ <= RowCount();
  if (readoutShown) {
    readout_->setText(ReadoutFor(hoveredRow_));
    readout_->setPos(plot.topLeft() + QPointF(6, 3));
    readoutBack_->setRect(readout_->mapRectToParent(readout_->boundingRect()).adjusted(-3, -1, 3, 1));
  }
  readout_->setVisible(readoutShown);
  readoutBack_->setVisible(readoutShown);
}

void HistoryChart::ShowReadout(int x) {
  const int row = RowAt(x);
  if (row != hoveredRow_) {
    hoveredRow_ = row;
    PlaceMarks();
  }
}

void HistoryChart::resizeEvent(QResizeEvent* event) {
  QChartView::resizeEvent(event);
  reset_->adjustSize();
  reset_->move(width() - chart_->margins().right() - reset_->width() - 4, 4);
}

void HistoryChart::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / 120.0;
  const int x = static_cast<int>(chart_->mapFromScene(mapToScene(event->position().toPoint())).x());
  const int row = RowAt(x);
  if (notches == 0 || row == 0) {
    event->ignore();
    return;
  }
  const int count = viewLast_ - viewFirst_ + 1;
  const double factor = std::pow(kZoomPerNotch, notches);
  const int wanted = std::max(1, static_cast<int>(std::lround(count * factor)) + (notches < 0 ? 1 : 0));
  // The row under the mouse stays where it is.
  const int first = row - static_cast<int>(std::lround((row - viewFirst_) * static_cast<double>(wanted) / count));
  ZoomToRows(first, first + wanted - 1);
  ShowReadout(x);
  event->accept();
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QChartView::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  dragged_ = false;
  pressedAt_ = event->position().toPoint();
  pressedFirst_ = viewFirst_;
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (pressed_ && (dragged_ || std::abs(at.x() - pressedAt_.x()) > kClickSlack)) {
    dragged_ = true;
    const QRectF plot = chart_->plotArea();
    const int count = viewLast_ - viewFirst_ + 1;
    const auto shift = static_cast<int>(std::lround((pressedAt_.x() - at.x()) * count / std::max(1.0, plot.width())));
    ZoomToRows(pressedFirst_ + shift, pressedFirst_ + shift + count - 1);
  }
  ShowReadout(static_cast<int>(chart_->mapFromScene(mapToScene(at)).x()));
  QChartView::mouseMoveEvent(event);
}

void HistoryChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    QChartView::mouseReleaseEvent(event);
    return;
  }
  pressed_ = false;
  if (!dragged_) {
    const QPointF at = chart_->mapFromScene(mapToScene(event->position().toPoint()));
    const QRectF plot = chart_->plotArea();
    if (at.y() >= plot.top() && at.y() <= plot.bottom()) {
      if (const int row = RowAt(static_cast<int>(at.x())); row > 0) emit RowChosen(row);
    }
  }
}

void HistoryChart::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    ResetZoom();
    return;
  }
  QChartView::mouseDoubleClickEvent(event);
}

void HistoryChart::leaveEvent(QEvent* event) {
  QChartView::leaveEvent(event);
  hoveredRow_ = 0;
  PlaceMarks();
}

void HistoryChart::SetValueScale(const QList<double>& values) {
  if (values.isEmpty()) {
    axisY_->setRange(0.0, 1.0);
    return;
  }
  const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
  const bool whole = std::all_of(values.begin(), values.end(), [](double v) { return std::nearbyint(v) == v; });
  const ValueScale scale = ScaleFor(*lowest, *highest, showsBars_, whole);
  axisY_->setTickCount(scale.TickCount());
  axisY_->setRange(scale.Low, scale.High);
  axisY_->setLabelFormat(QStringLiteral("%.%1f").arg(scale.Decimals));
  decimals_ = scale.Decimals;
}

void HistoryChart::SetRowLabels() {
  spacing_ = CategorySpacing(viewLast_ - viewFirst_ + 1);
  const int step = spacing_ > 0 ? spacing_ : 1;
  QFontMetrics metrics(axisX_->labelsFont());
  int widest = 0;
  int count = 0;
  for (qsizetype row = viewFirst_; row <= viewLast_; row += step) {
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
