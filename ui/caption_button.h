#pragma once
// A channel's caption: an option button that answers a click anywhere on
// its row's caption area, not only on the circle and the letters.

#include <QRadioButton>

namespace kw::ui {

class CaptionButton final : public QRadioButton {
  Q_OBJECT

 public:
  using QRadioButton::QRadioButton;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace kw::ui
