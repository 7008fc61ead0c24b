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

#include <QList>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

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

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void SetAxisFonts();
  void SetValueScale(const QList<double>& values);
  void SetRowLabels();
  void SetMargins();

  QChart* chart_;
  QLineSeries* line_;
  QCategoryAxis* axisX_;
  QValueAxis* axisY_;
  BarsItem* bars_;

  QSize corner_;
  bool showsBars_ = false;
  int spacing_ = 0;
  QStringList labels_;
};

}  // namespace kw::ui
