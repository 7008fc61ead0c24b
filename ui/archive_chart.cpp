#include "archive_chart.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kw::ui {
namespace {

constexpr int kLeftMargin = 56;    // room for the value labels
constexpr int kBottomMargin = 20;  // room for the time labels
constexpr int kMargin = 8;
constexpr int kTimeLabels = 5;
constexpr qint64 kSecondsPerDay = 86400;

QDateTime ParseTime(std::string_view text) {
  return QDateTime::fromString(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                               QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

ArchiveChart::ArchiveChart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

QRect ArchiveChart::PlotArea() const {
  const int right = corner_.isEmpty() ? kMargin : corner_.width() + kMargin / 2;
  return rect().adjusted(kLeftMargin, kMargin, -right, -kBottomMargin);
}

void ArchiveChart::ReserveCorner(QSize size) {
  corner_ = size;
  Rebuild();
  update();
}

void ArchiveChart::Show(bool bars, std::span<const float> values, TimeOf timeOf) {
  bars_ = bars;
  values_ = values;
  timeOf_ = std::move(timeOf);
  Rebuild();
  update();
}

void ArchiveChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Rebuild();
}

void ArchiveChart::Rebuild() {
  strokes_.clear();
  timeLabels_.clear();
  labelColumns_.clear();
  const auto n = static_cast<std::int64_t>(values_.size());
  const int columns = std::max(1, PlotArea().width());
  envelope_ = n > columns;
  low_ = 0;
  high_ = 1;
  if (n == 0) {
    return;
  }
  bool any = false;
  if (envelope_) {
    strokes_.resize(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      const std::int64_t first = n * c / columns;
      const std::int64_t last = n * (c + 1) / columns;  // exclusive, > first as n > columns
      float lo = values_[static_cast<std::size_t>(first)];
      float hi = lo;
      for (std::int64_t k = first + 1; k < last; ++k) {
        const float v = values_[static_cast<std::size_t>(k)];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      strokes_[static_cast<std::size_t>(c)] = {lo, hi};
      if (!any) {
        low_ = lo;
        high_ = hi;
        any = true;
      }
      low_ = std::min(low_, lo);
      high_ = std::max(high_, hi);
    }
  } else {
    const auto [lo, hi] = std::minmax_element(values_.begin(), values_.end());
    low_ = *lo;
    high_ = *hi;
  }
  if (bars_ && !envelope_) {
    // Bars stand on zero; strokes show only the span of their records.
    low_ = std::min(low_, 0.0F);
    high_ = std::max(high_, 0.0F);
  }
  if (!(high_ > low_)) {
    high_ = low_ + 1;
  }

  if (!timeOf_) {
    return;
  }
  const QDateTime first = ParseTime(timeOf_(1));
  const QDateTime last = ParseTime(timeOf_(n));
  const std::string_view firstText = timeOf_(1);
  const std::string_view lastText = timeOf_(n);
  const bool days = first.isValid() && last.isValid() ? first.secsTo(last) > kSecondsPerDay
                                                      : firstText.substr(0, 10) != lastText.substr(0, 10);
  for (int i = 0; i < kTimeLabels; ++i) {
    const int column = (columns - 1) * i / (kTimeLabels - 1);
    const std::int64_t record = std::clamp<std::int64_t>(n * column / columns + 1, 1, n);
    const std::string_view text = timeOf_(record);
    const QString label = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // "YYYY-MM-DD hh:mm:ss": the date, or the time of day.
    timeLabels_ << (days ? label.left(10) : label.mid(11, 8));
    labelColumns_.push_back(column);
  }
}

void ArchiveChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QRect plot = PlotArea();
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(plot.adjusted(0, 0, -1, -1));
  if (values_.empty() || plot.width() <= 0 || plot.height() <= 0) {
    return;
  }
  const double scale = (plot.height() - 1) / static_cast<double>(high_ - low_);
  const auto y = [&](float v) { return plot.bottom() - (v - low_) * scale; };

  // Value labels: the ends and the middle.
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font());
  for (int i = 0; i <= 2; ++i) {
    const double v = low_ + static_cast<double>(high_ - low_) * i / 2.0;
    const int yy = static_cast<int>(std::lround(y(static_cast<float>(v))));
    painter.drawText(QRect(0, yy - metrics.height() / 2, kLeftMargin - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 5));
  }
  for (std::size_t i = 0; i < labelColumns_.size(); ++i) {
    const int x = plot.left() + labelColumns_[i];
    const int width = metrics.horizontalAdvance(timeLabels_[static_cast<qsizetype>(i)]);
    // Centred under its column, but within the chart and clear of the corner.
    const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - corner_.width() - width - 1));
    painter.drawText(left, plot.bottom() + metrics.ascent() + 3, timeLabels_[static_cast<qsizetype>(i)]);
  }

  painter.setClipRect(plot);
  const QColor ink(0, 0, 160);
  painter.setPen(ink);
  const auto n = static_cast<std::int64_t>(values_.size());
  if (envelope_) {
    for (std::size_t c = 0; c < strokes_.size(); ++c) {
      const qreal x = plot.left() + static_cast<qreal>(c) + 0.5;
      const Stroke s = strokes_[c];
      painter.drawLine(QPointF(x, y(s.High)), QPointF(x, y(s.Low)));
    }
    return;
  }
  const double step = plot.width() / static_cast<double>(n);
  if (bars_) {
    for (std::int64_t k = 0; k < n; ++k) {
      const double left = plot.left() + static_cast<double>(k) * step;
      const double top = y(std::max(values_[static_cast<std::size_t>(k)], 0.0F));
      const double bottom = y(std::min(values_[static_cast<std::size_t>(k)], 0.0F));
      painter.fillRect(QRectF(left + step * 0.1, top, std::max(1.0, step * 0.8), std::max(1.0, bottom - top)), ink);
    }
    return;
  }
  QPainterPath path;
  for (std::int64_t k = 0; k < n; ++k) {
    const QPointF p(plot.left() + (static_cast<double>(k) + 0.5) * step, y(values_[static_cast<std::size_t>(k)]));
    if (k == 0) {
      path.moveTo(p);
    } else {
      path.lineTo(p);
    }
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawPath(path);
}

}  // namespace kw::ui
