#pragma once
// One channel's history over an archive's range: any number of records, a
// million and more. With more records than pixel columns every column shows
// the lowest and highest value of its records as one vertical stroke, so a
// redraw costs one pass over the values and a few hundred strokes; with
// fewer, every record is drawn exactly, as a bar or as a point of the line.
// The time axis carries dates when the range spans more than a day, times
// of day otherwise.

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kw::ui {

class ArchiveChart final : public QWidget {
  Q_OBJECT

 public:
  explicit ArchiveChart(QWidget* parent = nullptr);

  // values[k] belongs to record k + 1; timeOf(k + 1) is its reception time.
  // Both must stay valid until the next Show().
  using TimeOf = std::function<std::string_view(std::int64_t record)>;
  void Show(bool bars, std::span<const float> values, TimeOf timeOf);
  // Keeps the plot and the time labels clear of a control of `size` that
  // stands in the chart's bottom right corner.
  void ReserveCorner(QSize size);

  // What is drawn, for tests and benchmarks.
  struct Stroke {
    float Low = 0;
    float High = 0;
  };
  bool ShowsEnvelope() const { return envelope_; }
  const std::vector<Stroke>& Strokes() const { return strokes_; }  // one per pixel column
  const QStringList& TimeLabels() const { return timeLabels_; }
  QRect PlotArea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rebuild();

  QSize corner_;
  bool bars_ = true;
  std::span<const float> values_;
  TimeOf timeOf_;
  bool envelope_ = false;
  float low_ = 0;
  float high_ = 1;
  std::vector<Stroke> strokes_;
  QStringList timeLabels_;
  std::vector<int> labelColumns_;
};

}  // namespace kw::ui
