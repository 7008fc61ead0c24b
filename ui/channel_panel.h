#pragma once
// The 42 channel rows in their three group boxes: an option button with the
// caption, a read-only box with the value on view, a label with the unit.
// Captions and units come from the channel table.

#include <QStringList>
#include <QWidget>
#include <array>

#include "channel_table.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kw::ui {

class ValueBox;

class ChannelPanel {
 public:
  // Builds the group boxes as children of `parent` at their places.
  explicit ChannelPanel(QWidget* parent);

  QRadioButton* Option(int channel) const { return options_[Index(channel)]; }
  ValueBox* Value(int channel) const { return values_[Index(channel)]; }
  QLabel* Unit(int channel) const { return units_[Index(channel)]; }

  // One group across the three boxes: the toolkit alone would keep one
  // button on per box. Ids are channel indices.
  QButtonGroup* Buttons() const { return buttons_; }

  // Widens the boxes of yes/no channels where `words` (the locale's words
  // for true and false) would not fit them.
  void FitWords(const QStringList& words);

  // White for every box but `channel`, which is light yellow.
  void Highlight(int channel);

 private:
  static std::size_t Index(int channel) { return static_cast<std::size_t>(channel); }

  std::array<QRadioButton*, kChannelCount> options_{};
  std::array<ValueBox*, kChannelCount> values_{};
  std::array<QLabel*, kChannelCount> units_{};
  QButtonGroup* buttons_ = nullptr;
  int highlighted_ = -1;
};

}  // namespace kw::ui
