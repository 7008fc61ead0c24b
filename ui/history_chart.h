#pragma once
// One channel's history over all records of an open, as bars or as a line.
//
// The window rebuilds the chart in full with one call to Show() whenever the
// channel or the bar/line choice changes; the chart keeps nothing between
// calls except what it shows.
//
// Row k (1-based) is drawn at x = k - 1 in both forms, so bars and line put
// the same row under the same label. Up to 40 rows every row carries a label
// and a tick; above that a label and a tick stand at rows 1, 1 + n, 1 + 2n, ...
// with n = CategorySpacing(rows).

#include <QList>
#include <QString>
#include <QStringList>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace kw::ui {

// Rows above which the labels are thinned out to every n-th row.
inline constexpr int kAutoSpacingRows = 40;

// n for `rows` rows: rows / 40 rounded to the nearest whole number, a half to
// the even neighbour (41 -> 1, 60 -> 2, 100 -> 2, 140 -> 4, 1000 -> 25);
// 0 for up to 40 rows, where spacing is automatic.
int CategorySpacing(int rows);

// A row label on the category axis: the row it stands at and its text.
struct AxisLabel {
  int row = 0;  // 1-based
  QString text;
  friend bool operator==(const AxisLabel&, const AxisLabel&) = default;
};

class HistoryChart : public QChartView {
  Q_OBJECT

 public:
  explicit HistoryChart(QWidget* parent = nullptr);

  // Rebuilds the whole chart: bars or a line, one value per row. labels[k-1]
  // is row k's label (at most 8 characters, shown as plain text, may be empty
  // or repeat); a missing label counts as empty, extra labels are ignored.
  void Show(bool bars, const QList<double>& values, const QStringList& labels);

  bool IsBars() const { return showsBars_; }
  int RowCount() const { return static_cast<int>(labels_.size()); }
  // n between labelled rows, 0 when every row is labelled (automatic).
  int Spacing() const { return spacing_; }
  // Row 1 to RowCount(); an empty string or NaN outside that.
  QString RowLabel(int row) const;
  double RowValue(int row) const;  // read back from the drawn series
  // Labels as the category axis carries them, left to right.
  QList<AxisLabel> AxisLabels() const;
  // Outline width of the bars or width of the line, in pixels.
  qreal DrawnPenWidth() const;

 private:
  void SetValueScale(const QList<double>& values);
  void SetRowLabels();

  QChart* chart_;
  QLineSeries* barTops_;  // four points a bar: up, across, down
  QLineSeries* barBase_;  // the zero line the bars stand on
  QAreaSeries* bars_;
  QLineSeries* line_;
  QCategoryAxis* axisX_;
  QValueAxis* axisY_;

  bool showsBars_ = false;
  int spacing_ = 0;
  QStringList labels_;
};

}  // namespace kw::ui
