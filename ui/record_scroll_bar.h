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

namespace kw::ui {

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
  void OnValueChanged(int value);
  void Show();

  QScrollBar* bar_;
  int position_ = 1;
  int upperEnd_ = 1;
};

}  // namespace kw::ui
