/*
 * Draws one channel's values over reception time and lets the user zoom, pan and pick records.
 * Show hands in spans that the chart reads but does not own, with times in ascending order.
 * Rebuild then finds the records inside the view, reduces them to one stroke per pixel column when
 * there are more records than columns, and picks the value scale and time labels, all cached for
 * paintEvent. Records are numbered from 1, with 0 meaning none, for the cursor, the hovered record
 * and RecordChosen. Every change of view goes through SetView, which clamps it and rebuilds.
 */
#include "archive_chart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "channel_samples.h"
#include "chart_scale.h"

namespace kw::ui {
namespace {

constexpr int kLeftMargin = 56;    // room for the value labels
constexpr int kBottomMargin = 20;  // room for the time labels
constexpr int kMargin = 8;
constexpr double kSecondsPerDay = 86400;
// A range of one reception time still needs a width of time to stand in.
constexpr double kLoneTimePadding = 30;
// Zoomed in no further than this: a few beacons across the plot.
constexpr double kShortestView = 10;
// Beacons come every few seconds during a pass; a pause longer than this is
// the time between passes, and a line across it would invent values there.
constexpr double kPassGap = 20 * 60;
// A press that moves less than this is a click, not a drag.
constexpr int kClickSlack = 3;
// The record nearest to the mouse is read out only this close to it.
constexpr int kReadoutReach = 20;
// Each notch of the wheel shows this share of the time on view.
constexpr double kZoomPerNotch = 0.8;

const QColor kInk(0, 0, 160);
const QColor kPaleInk(190, 190, 230);
const QColor kCursorColor(200, 0, 0);
const QColor kGridColor(0xe4, 0xe4, 0xe4);

// Steps between time labels, smallest first: times of day, then whole days.
constexpr double kTimeSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
constexpr double kDaySteps[] = {1, 2, 7, 14, 28, 56, 112, 224, 448, 896};

// Whole seconds in UTC: dates when the view spans days, clock times otherwise.
QString TimeText(double seconds, bool days) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(seconds)), Qt::UTC);
  return time.toString(days ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("HH:mm:ss"));
}

}  // namespace

ArchiveChart::ArchiveChart(QWidget* parent) : QWidget(parent), reset_(new QToolButton(this)) {
  // paintEvent fills the whole widget white, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  // Tracking lets the readout follow the mouse with no button held.
  setMouseTracking(true);
  reset_->setText(tr("reset"));
  reset_->setToolTip(tr("Show the whole range again"));
  reset_->setFocusPolicy(Qt::NoFocus);
  // Hidden until the view is zoomed; SetView shows it again.
  reset_->hide();
  connect(reset_, &QToolButton::clicked, this, &ArchiveChart::ResetZoom);
  SetNumberLocale(QLocale());
}

QRect ArchiveChart::PlotArea() const {
  // A reserved corner pushes the plot's right edge in by the corner's width plus half a margin.
  const int right = corner_.isEmpty() ? kMargin : corner_.width() + kMargin / 2;
  return rect().adjusted(kLeftMargin, kMargin, -right, -kBottomMargin);
}

void ArchiveChart::ReserveCorner(QSize size) {
  corner_ = size;
  // The plot's width sets the number of columns, so the strokes and labels must be recomputed.
  Rebuild();
  update();
}

void ArchiveChart::SetNumberLocale(const QLocale& locale) {
  locale_ = ChartLocale(locale);
  update();
}

void ArchiveChart::Show(bool bars, std::span<const float> values, std::span<const std::int64_t> seconds,
                        TimeOf timeOf) {
  // Compared by identity, not content: a call with the same time span keeps the view, cursor and
  // readout and only redraws the new values.
  const bool sameRange = seconds.data() == seconds_.data() && seconds.size() == seconds_.size();
  bars_ = bars;
  values_ = values;
  // Times that don't pair one to one with the values are dropped, and the chart then draws only
  // its empty frame.
  seconds_ = seconds.size() == values.size() ? seconds : std::span<const std::int64_t>();
  timeOf_ = std::move(timeOf);
  if (!sameRange) {
    cursor_ = 0;
    hovered_ = 0;
    readout_.clear();
    rangeFrom_ = seconds_.empty() ? 0.0 : static_cast<double>(seconds_.front());
    rangeTo_ = seconds_.empty() ? 1.0 : static_cast<double>(seconds_.back());
    // A lone time gives no width, so it is padded: a single record at 1000 s gives a range of 970
    // to 1030 s.
    if (!(rangeTo_ > rangeFrom_)) {
      rangeFrom_ -= kLoneTimePadding;
      rangeTo_ += kLoneTimePadding;
    }
    viewFrom_ = rangeFrom_;
    viewTo_ = rangeTo_;
    reset_->hide();
  }
  Rebuild();
  update();
}

void ArchiveChart::SetCursorRecord(std::int64_t record) {
  if (record != cursor_) {
    cursor_ = record;
    update();
  }
}

bool ArchiveChart::Zoomed() const {
  // A relative tolerance, so that a view clamped back to the full range through floating-point
  // arithmetic does not count as zoomed.
  const double tolerance = (rangeTo_ - rangeFrom_) * 1e-9;
  return viewFrom_ > rangeFrom_ + tolerance || viewTo_ < rangeTo_ - tolerance;
}

void ArchiveChart::SetView(double from, double to) {
  const double whole = rangeTo_ - rangeFrom_;
  // The span lies between 10 s (or the whole range, if that is shorter) and the whole range, and
  // the start is clamped so the view stays inside it. For range 0..100, asking for 95..115 gives
  // 80..100.
  const double span = std::clamp(to - from, std::min(kShortestView, whole), whole);
  from = std::clamp(from, rangeFrom_, rangeTo_ - span);
  viewFrom_ = from;
  viewTo_ = from + span;
  reset_->setVisible(Zoomed());
  Rebuild();
  update();
}

void ArchiveChart::ZoomAbout(double seconds, double factor) {
  // Keeps `seconds` at the same screen position: with view 0..100, the mouse at 50 and factor 0.8,
  // the new view is 10..90.
  const double from = seconds - (seconds - viewFrom_) * factor;
  SetView(from, from + (viewTo_ - viewFrom_) * factor);
}

void ArchiveChart::ResetZoom() { SetView(rangeFrom_, rangeTo_); }

double ArchiveChart::XOf(double seconds) const {
  const QRect plot = PlotArea();
  return plot.left() + (seconds - viewFrom_) * plot.width() / (viewTo_ - viewFrom_);
}

double ArchiveChart::SecondsAt(int x) const {
  const QRect plot = PlotArea();
  // The inverse of XOf; a zero-width plot is treated as one pixel wide.
  return viewFrom_ + (x - plot.left()) * (viewTo_ - viewFrom_) / std::max(1, plot.width());
}

std::int64_t ArchiveChart::RecordAt(int x) const {
  // No record in view, so there is nothing to find.
  if (first_ >= last_) return 0;
  const double t = SecondsAt(x);
  const auto begin = seconds_.begin() + first_;
  const auto end = seconds_.begin() + last_;
  // lower_bound gives the first visible record at or after t. The step back picks the earlier
  // neighbour when it is strictly closer, or the last visible record when t lies past them all.
  auto next = std::lower_bound(begin, end, t, [](std::int64_t s, double v) { return static_cast<double>(s) < v; });
  if (next == end || (next != begin && t - static_cast<double>(*(next - 1)) < static_cast<double>(*next) - t)) {
    --next;
  }
  // Back to the 1-based number, which becomes 0 when the nearest record lies more than
  // kReadoutReach pixels away.
  const std::int64_t record = next - seconds_.begin() + 1;
  return std::abs(XOf(static_cast<double>(*next)) - x) <= kReadoutReach ? record : 0;
}

void ArchiveChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QRect plot = PlotArea();
  reset_->adjustSize();
  // Pinned two pixels inside the plot's top-right corner.
  reset_->move(plot.right() - reset_->width() - 2, plot.top() + 2);
  Rebuild();
}

void ArchiveChart::Rebuild() {
  strokes_.clear();
  timeLabels_.clear();
  labelTimes_.clear();
  // At least one column, so a collapsed widget still gives a valid grid.
  const int columns = std::max(1, PlotArea().width());
  envelope_ = false;
  // Defaults for an empty view: no records, and a 0..1 scale in quarters.
  first_ = last_ = 0;
  low_ = 0;
  high_ = 1;
  step_ = 0.25;
  decimals_ = 2;
  if (values_.empty() || seconds_.empty()) {
    return;
  }
  const auto before = [](std::int64_t s, double v) { return static_cast<double>(s) < v; };
  const auto after = [](double v, std::int64_t s) { return v < static_cast<double>(s); };
  // first_..last_ is the half-open run of records with viewFrom_ <= time <= viewTo_, found by
  // binary search on the ascending times.
  first_ = std::lower_bound(seconds_.begin(), seconds_.end(), viewFrom_, before) - seconds_.begin();
  last_ = std::upper_bound(seconds_.begin(), seconds_.end(), viewTo_, after) - seconds_.begin();
  // More records than pixel columns are drawn as per-column strokes: 5000 records across 800
  // columns give at most 800 strokes.
  envelope_ = last_ - first_ > columns;
  float lo = std::numeric_limits<float>::infinity();
  float hi = -lo;
  bool whole = true;
  for (std::int64_t r = first_; r < last_; ++r) {
    const float v = values_[static_cast<std::size_t>(r)];
    // Whether every visible value is an integer, passed on to ScaleFor.
    whole = whole && std::trunc(v) == v;
  }
  if (envelope_) {
    // The archive's own reduction, the one its readers over HTTP get: a
    // pixel column is a bucket of time.
    strokes_.resize(static_cast<std::size_t>(columns));
    const auto count = static_cast<std::size_t>(last_ - first_);
    const archive::BucketGrid grid(viewFrom_, viewTo_ - viewFrom_, columns);
    for (const archive::SampleBucket& bucket :
         archive::ReduceSamples(seconds_.subspan(static_cast<std::size_t>(first_), count),
                                values_.subspan(static_cast<std::size_t>(first_), count), grid)) {
      const auto low = static_cast<float>(bucket.Min);
      const auto high = static_cast<float>(bucket.Max);
      // Each stroke keeps its bucket's minimum, maximum, mean (Sum / Count) and record count;
      // columns that no bucket reaches are left as resize made them.
      strokes_[static_cast<std::size_t>(bucket.Index)] = {
          low, high, static_cast<float>(bucket.Sum / static_cast<double>(bucket.Count)), bucket.Count};
      // The value scale follows the buckets' extremes, which cover every visible record.
      lo = std::min(lo, low);
      hi = std::max(hi, high);
    }
  } else {
    for (std::int64_t r = first_; r < last_; ++r) {
      const float v = values_[static_cast<std::size_t>(r)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // lo stays above hi only when no record lies in view, such as after zooming into the gap between
  // passes; the defaults then stand.
  if (lo <= hi) {
    // Bars stand on zero; strokes show only the span of their records.
    const ValueScale scale = ScaleFor(lo, hi, bars_ && !envelope_, whole);
    low_ = scale.Low;
    high_ = scale.High;
    step_ = scale.Step;
    decimals_ = scale.Decimals;
  }
  BuildTimeLabels(columns);
}

void ArchiveChart::BuildTimeLabels(int columns) {
  const double span = viewTo_ - viewFrom_;
  // Beyond one day the labels are dates stepped in whole days; otherwise they are clock times.
  const bool days = span > kSecondsPerDay;
  const QFontMetrics metrics(font());
  // Room for one label plus a gap two M's wide.
  const int room = metrics.horizontalAdvance(days ? QStringLiteral("0000-00-00") : QStringLiteral("00:00:00")) +
                   metrics.horizontalAdvance(QStringLiteral("MM"));
  // The most labels that fit across the plot, never fewer than two.
  const double most = std::max(2, columns / std::max(1, room));
  // The fallback when no step is wide enough: the largest day step, or a whole day for clock
  // times.
  double step = days ? kDaySteps[std::size(kDaySteps) - 1] * kSecondsPerDay : kSecondsPerDay;
  if (days) {
    for (const double d : kDaySteps) {
      if (span / (d * kSecondsPerDay) <= most - 1) {
        step = d * kSecondsPerDay;
        break;
      }
    }
  } else {
    // Takes the smallest step that gives at most most - 1 intervals. For example, 800 columns with
    // 60 pixels of room allow 13 labels, so a one-hour view takes 300 s, the first step with 3600
    // / s <= 12.
    for (const double s : kTimeSteps) {
      if (span / s <= most - 1) {
        step = s;
        break;
      }
    }
  }
  // Labels fall on multiples of the step counted from the epoch, so they land on whole minutes,
  // whole hours or UTC midnights.
  for (double t = std::ceil(viewFrom_ / step) * step; t <= viewTo_; t += step) {
    labelTimes_.push_back(t);
    timeLabels_ << TimeText(t, days);
  }
}

// The same labels the value axis paints, built from the cached scale.
QStringList ArchiveChart::ValueLabels() const {
  QStringList labels;
  ValueScale scale{low_, high_, step_, decimals_};
  for (int i = 0; i < scale.TickCount(); ++i) labels << scale.Label(locale_, low_ + step_ * i);
  return labels;
}

void ArchiveChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRect plot = PlotArea();
  // With nothing to draw, or no room to draw it, only the plot frame is painted.
  if (values_.empty() || seconds_.empty() || plot.width() <= 0 || plot.height() <= 0) {
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    return;
  }
  // Pixels per value unit, with low_ on the plot's bottom row.
  const double scale = (plot.height() - 1) / (high_ - low_);
  const auto y = [&](double v) { return plot.bottom() - (v - low_) * scale; };
  const QFontMetrics metrics(font());

  // The value scale, with a light grid line at each of its steps.
  const ValueScale values{low_, high_, step_, decimals_};
  for (int i = 0; i < values.TickCount(); ++i) {
    const double v = low_ + step_ * i;
    const int yy = static_cast<int>(std::lround(y(v)));
    painter.setPen(kGridColor);
    painter.drawLine(plot.left() + 1, yy, plot.right() - 1, yy);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, yy - metrics.height() / 2, kLeftMargin - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, values.Label(locale_, v));
  }
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(plot.adjusted(0, 0, -1, -1));
  painter.setPen(Qt::black);
  for (std::size_t i = 0; i < labelTimes_.size(); ++i) {
    const int x = static_cast<int>(std::lround(XOf(labelTimes_[i])));
    const QString& text = timeLabels_[static_cast<qsizetype>(i)];
    const int width = metrics.horizontalAdvance(text);
    painter.drawLine(x, plot.bottom(), x, plot.bottom() + 2);
    // Centred under its time, but within the chart and clear of the corner.
    const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - corner_.width() - width - 1));
    painter.drawText(left, plot.bottom() + metrics.ascent() + 3, text);
  }

  // Everything drawn after this stays inside the plot, leaving the axes and their labels
  // untouched.
  painter.setClipRect(plot);
  if (envelope_) {
    // "B" on: the strokes in ink; off: the means as a line over a pale band.
    for (std::size_t c = 0; c < strokes_.size(); ++c) {
      const Stroke s = strokes_[c];
      if (s.Records == 0) continue;
      // One pixel wide at the column's x, and at least one pixel tall so that a flat column still
      // shows.
      const double top = std::round(y(s.High));
      const double bottom = std::round(y(s.Low));
      painter.fillRect(QRectF(plot.left() + static_cast<double>(c), top, 1.0, std::max(1.0, bottom - top + 1)),
                       bars_ ? kInk : kPaleInk);
    }
    if (!bars_) {
      QPainterPath means;
      bool joined = false;
      for (std::size_t c = 0; c < strokes_.size(); ++c) {
        const Stroke s = strokes_[c];
        if (s.Records == 0) {
          joined = false;  // a column without beacons breaks the line
          continue;
        }
        const QPointF p(plot.left() + static_cast<double>(c) + 0.5, y(s.Mean));
        // A new subpath follows each empty column, so the means never bridge a column without
        // records.
        joined ? means.lineTo(p) : means.moveTo(p);
        joined = true;
      }
      painter.setPen(QPen(kInk, 1.5));
      painter.setRenderHint(QPainter::Antialiasing);
      painter.drawPath(means);
    }
  } else if (bars_) {
    // Each bar gets 80% of its share of the plot width, kept between 1 and 12 px: 800 px for 100
    // records gives 6.4 px.
    const double width =
        std::clamp(0.8 * plot.width() / static_cast<double>(std::max<std::int64_t>(1, last_ - first_)), 1.0, 12.0);
    for (std::int64_t k = first_; k < last_; ++k) {
      const float v = values_[static_cast<std::size_t>(k)];
      const double x = XOf(static_cast<double>(seconds_[static_cast<std::size_t>(k)]));
      // Bars run from zero to the value, upwards for positive values and downwards for negative
      // ones.
      const double top = y(std::max(static_cast<double>(v), 0.0));
      const double bottom = y(std::min(static_cast<double>(v), 0.0));
      painter.fillRect(QRectF(x - width / 2, top, width, std::max(1.0, bottom - top)), kInk);
    }
  } else {
    QPainterPath path;
    for (std::int64_t k = first_; k < last_; ++k) {
      const auto t = static_cast<double>(seconds_[static_cast<std::size_t>(k)]);
      const QPointF p(XOf(t), y(values_[static_cast<std::size_t>(k)]));
      // The first visible record, or one that comes more than kPassGap after its predecessor,
      // starts a new subpath.
      const bool gap = k == first_ || t - static_cast<double>(seconds_[static_cast<std::size_t>(k - 1)]) > kPassGap;
      if (gap) {
        path.moveTo(p);
        path.addEllipse(p, 1.0, 1.0);  // a lone beacon between gaps still shows
        path.moveTo(p);
      } else {
        path.lineTo(p);
      }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kInk);
    painter.drawPath(path);
  }

  // The cursor and the marker are drawn without antialiasing, so the dashed line stays one crisp
  // pixel wide.
  painter.setRenderHint(QPainter::Antialiasing, false);
  // cursor_ is a 1-based record; 0, or a record outside the times, draws nothing. The added half
  // pixel centres the line on a pixel.
  if (cursor_ >= 1 && cursor_ <= static_cast<std::int64_t>(seconds_.size())) {
    const double x = std::round(XOf(static_cast<double>(seconds_[static_cast<std::size_t>(cursor_ - 1)]))) + 0.5;
    painter.setPen(QPen(kCursorColor, 1, Qt::DashLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  }
  // The hovered record gets a ring, and its readout sits in a translucent box at the plot's top
  // left.
  if (hovered_ >= 1 && hovered_ <= static_cast<std::int64_t>(values_.size()) && !readout_.isEmpty()) {
    const auto k = static_cast<std::size_t>(hovered_ - 1);
    const QPointF p(XOf(static_cast<double>(seconds_[k])), y(values_[k]));
    painter.setPen(kCursorColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(p, 3.0, 3.0);
    const QRect box(plot.left() + 3, plot.top() + 3, metrics.horizontalAdvance(readout_) + 8, metrics.height() + 2);
    painter.fillRect(box, QColor(255, 255, 255, 225));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, readout_);
  }
}

void ArchiveChart::ShowReadout(int x) {
  const QRect plot = PlotArea();
  // Outside the plot, no record is hovered.
  const std::int64_t record = x >= plot.left() && x <= plot.right() ? RecordAt(x) : 0;
  hovered_ = record;
  if (record == 0 || !timeOf_) {
    readout_.clear();
  } else {
    const std::string_view time = timeOf_(record);
    const float v = values_[static_cast<std::size_t>(record - 1)];
    // The record's reception time from the owner's callback, three spaces, then the value with
    // ReadoutDecimals(decimals_) places.
    readout_ = QString::fromLatin1(time.data(), static_cast<qsizetype>(time.size())) + QStringLiteral("   ") +
               locale_.toString(static_cast<double>(v), 'f', ReadoutDecimals(decimals_));
  }
  update();
}

void ArchiveChart::wheelEvent(QWheelEvent* event) {
  // angleDelta counts eighths of a degree, 120 to a standard wheel notch; horizontal scrolling
  // gives 0 and is passed on to the parent.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0 || seconds_.empty()) {
    event->ignore();
    return;
  }
  // 0.8 per notch, centred on the time under the mouse: one notch forward shows 80% of the time on
  // view, one notch back shows 125%.
  ZoomAbout(SecondsAt(static_cast<int>(event->position().x())), std::pow(kZoomPerNotch, notches));
  // The view has moved under the mouse, so the readout is looked up again.
  ShowReadout(static_cast<int>(event->position().x()));
  event->accept();
}

void ArchiveChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  dragged_ = false;
  pressedAt_ = event->position().toPoint();
  // The view's start at the press; a drag offsets from it, so small moves don't add up rounding
  // errors.
  pressedViewFrom_ = viewFrom_;
}

void ArchiveChart::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // A press becomes a drag after more than kClickSlack pixels of sideways movement and stays one
  // until release.
  if (pressed_ && (dragged_ || std::abs(at.x() - pressedAt_.x()) > kClickSlack)) {
    dragged_ = true;
    const double span = viewTo_ - viewFrom_;
    // Moving the mouse right by one plot width shifts the view back by its whole span, showing
    // earlier times.
    const double from = pressedViewFrom_ - (at.x() - pressedAt_.x()) * span / std::max(1, PlotArea().width());
    SetView(from, from + span);
  }
  ShowReadout(at.x());
}

void ArchiveChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  pressed_ = false;
  const QPoint at = event->position().toPoint();
  // Only a press that never became a drag and ends inside the plot picks a record.
  if (!dragged_ && PlotArea().contains(at)) {
    // The signal takes an int, so records beyond INT32_MAX are not reported.
    if (const std::int64_t record = RecordAt(at.x()); record > 0 && record <= INT32_MAX) {
      emit RecordChosen(static_cast<int>(record));
    }
  }
}

void ArchiveChart::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Shows the whole range again.
    ResetZoom();
  }
}

void ArchiveChart::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // The mouse has left, so the readout and its marker go.
  hovered_ = 0;
  readout_.clear();
  update();
}

}  // namespace kw::ui
