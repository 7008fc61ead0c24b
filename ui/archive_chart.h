#pragma once
// One channel's history over an archive's range: any number of records, a
// million and more, drawn against their reception time, so that days and
// hours without beacons stand as gaps between the passes. With more records
// on view than pixel columns every column shows the lowest and highest value
// of its records as one vertical stroke ("B" on), or their mean as a line
// over a pale band of those strokes ("B" off), so a redraw costs one pass
// over the values and a few hundred strokes; with fewer, every record is
// drawn exactly, as a bar or as a point of the line. The time axis carries
// dates when the time on view spans more than a day, times of day otherwise.
//
// The wheel zooms along time about the mouse, a drag pans, and "reset"
// (shown while zoomed) or a double click shows the whole range again; a
// click goes to the nearest record. A cursor marks the record on view, and
// the time and value of the record under the mouse are written in the
// plot's top left corner.

#include <QLocale>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "bound_lines.h"

class QToolButton;

namespace kw::ui {

class ArchiveChart final : public QWidget {
  Q_OBJECT

 public:
  explicit ArchiveChart(QWidget* parent = nullptr);

  // values[k] belongs to record k + 1, received seconds[k] seconds after
  // 1970 (UTC, never decreasing); timeOf(k + 1) is its reception time as
  // stored. All three must stay valid until the next Show(). A new range
  // (other seconds) is shown whole; the same range keeps its zoom.
  using TimeOf = std::function<std::string_view(std::int64_t record)>;
  void Show(bool bars, std::span<const float> values, std::span<const std::int64_t> seconds, TimeOf timeOf);
  // Keeps the plot and the time labels clear of a control of `size` that
  // stands in the chart's bottom right corner.
  void ReserveCorner(QSize size);
  // The decimal separator of the labels comes from `locale`; the default is
  // QLocale().
  void SetNumberLocale(const QLocale& locale);

  // The record on view, marked by the cursor; 0 for none.
  void SetCursorRecord(std::int64_t record);
  // Lines across the plot at the channel's bounds in force; those outside
  // the value scale are not drawn. None by default.
  void SetBounds(const QList<BoundLine>& lines);
  const QList<BoundLine>& Bounds() const { return bounds_; }

  // The time on view, in seconds after 1970: the whole range unless zoomed.
  double ViewFrom() const { return viewFrom_; }
  double ViewTo() const { return viewTo_; }
  bool Zoomed() const;
  // Zooms about `seconds` by `factor` (below 1 zooms in), within the range.
  void ZoomAbout(double seconds, double factor);
  void ResetZoom();

  // What is drawn, for tests and benchmarks.
  struct Stroke {
    float Low = 0;
    float High = 0;
    float Mean = 0;
    std::int64_t Records = 0;  // none: a column without beacons, drawn empty
  };
  bool ShowsEnvelope() const { return envelope_; }
  const std::vector<Stroke>& Strokes() const { return strokes_; }  // one per pixel column
  const QStringList& TimeLabels() const { return timeLabels_; }
  QStringList ValueLabels() const;
  QString Readout() const { return readout_; }
  QRect PlotArea() const;
  // The x of `seconds` in the chart, and the record nearest to an x.
  double XOf(double seconds) const;
  std::int64_t RecordAt(int x) const;

 signals:
  // The user clicked the plot next to record `number`.
  void RecordChosen(int number);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Rebuild();
  void BuildTimeLabels(int columns);
  void SetView(double from, double to);
  void ShowReadout(int x);
  double SecondsAt(int x) const;

  QSize corner_;
  QLocale locale_;
  bool bars_ = true;
  std::span<const float> values_;
  std::span<const std::int64_t> seconds_;
  TimeOf timeOf_;
  double rangeFrom_ = 0;
  double rangeTo_ = 1;
  double viewFrom_ = 0;
  double viewTo_ = 1;
  std::int64_t first_ = 0;  // records on view: [first_, last_), 0-based
  std::int64_t last_ = 0;
  bool envelope_ = false;
  double low_ = 0;
  double high_ = 1;
  double step_ = 0.25;
  int decimals_ = 2;
  std::vector<Stroke> strokes_;
  QStringList timeLabels_;
  std::vector<double> labelTimes_;
  std::int64_t cursor_ = 0;
  QList<BoundLine> bounds_;
  std::int64_t hovered_ = 0;
  QString readout_;
  QPoint pressedAt_;
  double pressedViewFrom_ = 0;
  bool pressed_ = false;
  bool dragged_ = false;
  QToolButton* reset_;
};

}  // namespace kw::ui
