#pragma once
// A line of text on the window's face: the status line and the record
// counter. It keeps its whole text, shows what fits its width and offers the
// whole text as a tooltip when that is not all of it.
//
// Long paths lose folders from the middle, "/home/…/pass.kss", so the start
// and the file name stay readable; only when that is not enough are
// characters cut, again from the middle.

#include <QFrame>
#include <QString>

class QFontMetrics;

namespace kw::ui {

// `text` shortened to fit `width` pixels in `metrics` as described above;
// `text` itself when it fits.
QString ElideText(const QString& text, const QFontMetrics& metrics, int width);

class StatusText final : public QFrame {
  Q_OBJECT

 public:
  explicit StatusText(QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  void clear() { setText(QString()); }
  void setAlignment(Qt::Alignment alignment);

  // What is drawn; text() unless it does not fit.
  QString ShownText() const { return shown_; }
  // The width at which `text` is drawn whole.
  int WidthFor(const QString& text) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Elide();

  QString text_;
  QString shown_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace kw::ui
