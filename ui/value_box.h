#pragma once
// A channel's value on view: a read-only box that always shows the start of
// its text once a record is shown or the focus has left it, so "-50.444375"
// never reads "0.444375" after the box was scrolled to its end. A value too
// long for the box carries its whole text as a tooltip.
//
// A value outside its limits carries a mark at the box's right end: a
// coloured strip with a letter, "Y" or "R", so that it reads without telling
// colours apart, and a frame of the same colour. The background stays the
// panel's (white, light yellow for the selected channel).

#include <QLineEdit>
#include <QMargins>
#include <cstdint>

namespace kw::ui {

enum class BoxMark : std::uint8_t { None, Yellow, Red };

class ValueBox final : public QLineEdit {
  Q_OBJECT

 public:
  explicit ValueBox(QWidget* parent = nullptr);

  // Shows `text` from its start; a box whose text stays is not repainted.
  void ShowValue(const QString& text);
  // Whether the whole text is on view.
  bool Fits() const;

  // The limits state of the value shown; None leaves the box as it always was.
  void SetMark(BoxMark mark);
  BoxMark Mark() const { return mark_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ToStart();
  void UpdateToolTip();

  BoxMark mark_ = BoxMark::None;
  QMargins plainMargins_;  // the text's margins without a mark
};

}  // namespace kw::ui
