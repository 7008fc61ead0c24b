#pragma once
// A channel's value on view: a read-only box that always shows the start of
// its text once a record is shown or the focus has left it, so "-50.444375"
// never reads "0.444375" after the box was scrolled to its end. A value too
// long for the box carries its whole text as a tooltip.

#include <QLineEdit>

namespace kw::ui {

class ValueBox final : public QLineEdit {
  Q_OBJECT

 public:
  explicit ValueBox(QWidget* parent = nullptr);

  // Shows `text` from its start; a box whose text stays is not repainted.
  void ShowValue(const QString& text);
  // Whether the whole text is on view.
  bool Fits() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ToStart();
  void UpdateToolTip();
};

}  // namespace kw::ui
