#pragma once
// The record selector: its position is the number of the record on view,
// its lower end is 1 and its upper end follows the record count.
//
// QScrollBar cannot hold an upper end below its lower end (lowering the
// maximum drags the minimum and the value with it), but an empty store has
// an upper end of 0 while the position stays 1. This keeps that model and
// shows the nearest range QScrollBar can hold.

#include <QObject>

class QScrollBar;
class QWidget;

namespace kw::ui {

// Records a PageUp or PageDown (or a click beside the thumb) moves: a tenth
// of them, at least 1 and at most kMaxPageStep. The page also sets the
// thumb's length, which is why a few records do not get a page of ten.
inline constexpr int kMaxPageStep = 10;

// Pixels of the ring in the highlight colour round the selector while it has
// the keyboard's focus.
inline constexpr int kFocusRingWidth = 2;
int PageStep(int records);

class RecordScrollBar final : public QObject {
  Q_OBJECT

 public:
  explicit RecordScrollBar(QScrollBar* bar);

  int Position() const { return position_; }
  int UpperEnd() const { return upperEnd_; }

  // Lowering the upper end below the position moves the position down to
  // it (never below 1), and that move is a change like any other.
  void SetUpperEnd(int upperEnd);

 signals:
  // The position changed, by the user or by the program.
  void Changed();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnValueChanged(int value);
  void Show();

  QScrollBar* bar_;
  QWidget* focusRing_;  // owned by the bar
  int position_ = 1;
  int upperEnd_ = 1;
};

}  // namespace kw::ui
