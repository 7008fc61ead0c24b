#pragma once
// One channel's history over all records of an open, as bars or as a line.
//
// The window rebuilds the chart in full with one call to Show() whenever the
// channel or the bar/line choice changes; the chart keeps nothing between
// calls except what it shows.
//
// Row k (1-based) stands at x = k - 1 in both forms, so bars and line put the
// same row over the same label. Up to 40 rows every row carries a label and a
// tick; above that rows 1, 1 + n, 1 + 2n, ... do, n = CategorySpacing(rows).
//
// The value scale is written as the record view writes values: the locale's
// decimal separator and no group separators. When every value is a whole
// number the scale steps by whole numbers and its labels have no decimals;
// otherwise they have one decimal more than the step needs.
//
// The wheel zooms along the rows about the mouse, a drag pans, and "reset"
// (shown while zoomed) or a double click shows every row again; a click
// chooses the row under the mouse. A cursor marks the record on view, and
// the row, time and value under the mouse are written in the plot's top
// left corner. Unzoomed, the chart is drawn as described above.

#include <QList>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include "bound_lines.h"

class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QToolButton;

namespace kw::ui {

class BarsItem;

// Rows up to which every row is labelled.
inline constexpr int kAutoSpacingRows = 40;

// n for `rows` rows: rows / 40 rounded to the nearest whole number, a half to
// the even neighbour (41 -> 1, 60 -> 2, 100 -> 2, 140 -> 4, 1000 -> 25);
// 0 up to 40 rows, where spacing is automatic.
int CategorySpacing(int rows);

// Bars narrower than this many pixels are drawn without their outline: side
// by side, a thousand 1-pixel outlines would merge into one dark block.
inline constexpr int kMinOutlinedBarWidth = 3;

// A row label as the category axis carries it.
struct AxisLabel {
  int Row = 0;  // 1-based
  QString Text;
  friend bool operator==(const AxisLabel&, const AxisLabel&) = default;
};

// The chart control of the window, tooltip "graphical value" included; the
// window only places it (at about 657 x 233) and calls Show().
class HistoryChart : public QChartView {
  Q_OBJECT

 public:
  explicit HistoryChart(QWidget* parent = nullptr);

  // Rebuilds the whole chart: bars or a line, one value per row. labels[k-1]
  // is row k's label (at most 8 characters, shown as plain text, may be empty
  // or repeat); a missing label counts as empty, extra labels are ignored.
  void Show(bool bars, const QList<double>& values, const QStringList& labels);

  // The decimal separator of the value scale comes from `locale` (group
  // separators are never written); the default is QLocale().
  void SetNumberLocale(QLocale locale);
  // Keeps the plot and its labels clear of a control of `size` that stands in
  // the chart's bottom right corner.
  void ReserveCorner(QSize size);

  bool IsBars() const { return showsBars_; }
  int RowCount() const { return static_cast<int>(labels_.size()); }
  // n between labelled rows; 0 when every row is labelled (automatic).
  int Spacing() const { return spacing_; }
  // Row 1 to RowCount(); an empty string or NaN outside that.
  QString RowLabel(int row) const;
  double RowValue(int row) const;  // read back from what draws it
  // The row labels on the axis, left to right, as plain text.
  QList<AxisLabel> AxisLabels() const;
  // Outline width of the bars or width of the line, in pixels; 0 when bars
  // are too narrow for an outline (kMinOutlinedBarWidth).
  qreal DrawnPenWidth() const;

  // The row of the record on view, marked by the cursor; 0 for none.
  void SetCursorRow(int row);
  int CursorRow() const { return cursorRow_; }
  // Lines across the plot at the channel's bounds in force; those outside
  // the value scale are not drawn. None by default.
  void SetBounds(const QList<BoundLine>& lines);
  const QList<BoundLine>& Bounds() const { return bounds_; }
  // The rows on view, 1-based: every row unless zoomed. A Show() with as
  // many rows or more keeps the zoom (live reception adds rows), moving on
  // by the rows added when the last row was on view; one with fewer, or
  // ResetZoom, shows every row.
  int FirstRowOnView() const { return viewFirst_; }
  int LastRowOnView() const { return viewLast_; }
  bool Zoomed() const;
  // Shows rows `first` to `last`, within 1 to RowCount() and at least
  // kFewestRowsOnView of them.
  void ZoomToRows(int first, int last);
  void ResetZoom();
  // The row at x (in the chart's coordinates), 0 outside the plot; and what
  // the readout says about it.
  int RowAt(int x) const;
  QString ReadoutFor(int row) const;
  QString Readout() const;

 signals:
  // The user clicked the plot at row `row`.
  void RowChosen(int row);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetAxisFonts();
  void SetValueScale(const QList<double>& values);
  void SetRowLabels();
  void SetMargins();
  // Lays the rows on view out again: their range, scale and labels.
  void ApplyView();
  void PlaceMarks();
  void ShowReadout(int x);
  double XOfRow(int row) const;

  QChart* chart_;
  QLineSeries* line_;
  QCategoryAxis* axisX_;
  QValueAxis* axisY_;
  BarsItem* bars_;

  QSize corner_;
  bool showsBars_ = false;
  int spacing_ = 0;
  QStringList labels_;
  QList<double> values_;
  int decimals_ = 0;
  int viewFirst_ = 1;
  int viewLast_ = 0;
  int cursorRow_ = 0;
  int hoveredRow_ = 0;
  QGraphicsLineItem* cursor_;
  QList<BoundLine> bounds_;
  QList<QGraphicsLineItem*> boundItems_;
  QGraphicsRectItem* readoutBack_;
  QGraphicsSimpleTextItem* readout_;
  QToolButton* reset_;
  QPoint pressedAt_;
  int pressedFirst_ = 1;
  bool pressed_ = false;
  bool dragged_ = false;
};

// Zoomed in no further than this many rows.
inline constexpr int kFewestRowsOnView = 5;

}  // namespace kw::ui
