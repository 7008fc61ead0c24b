#include "status_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace kw::ui {
namespace {

// As much room beside the text as a frameless line edit leaves, so the
// status line looks as it did when it was one.
constexpr int kSideMargin = 2;

const QChar kEllipsis(0x2026);

struct PathWord {
  qsizetype Start = 0;
  QStringList Parts;  // split at '/'
  int FirstDroppable = 0;
};

// Words of `text` that look like paths with folders that could go: at least
// one folder between the part kept at the front (the first folder of an
// absolute path) and the file name.
QList<PathWord> PathWords(const QString& text) {
  QList<PathWord> words;
  qsizetype start = 0;
  for (const QString& word : text.split(QLatin1Char(' '))) {
    const QStringList parts = word.split(QLatin1Char('/'));
    const int first = word.startsWith(QLatin1Char('/')) ? 2 : 1;
    if (parts.size() - 1 > first) words.append({start, parts, first});
    start += word.size() + 1;
  }
  return words;
}

QString Joined(const QString& text, const PathWord& word, int dropped) {
  QStringList parts = word.Parts.mid(0, word.FirstDroppable);
  parts << QString(kEllipsis);
  parts << word.Parts.mid(word.FirstDroppable + dropped);
  const qsizetype length = word.Parts.join(QLatin1Char('/')).size();
  return text.left(word.Start) + parts.join(QLatin1Char('/')) + text.mid(word.Start + length);
}

}  // namespace

QString ElideText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  // Folders go one by one from the front of the dropped run, the last path
  // in the text first (it is usually the one the message is about).
  QString shortened = text;
  const QList<PathWord> words = PathWords(text);
  for (auto word = words.crbegin(); word != words.crend(); ++word) {
    const int droppable = static_cast<int>(word->Parts.size()) - 1 - word->FirstDroppable;
    for (int dropped = 1; dropped <= droppable; ++dropped) {
      QString candidate = Joined(shortened, *word, dropped);
      if (metrics.horizontalAdvance(candidate) <= width) return candidate;
      if (dropped == droppable) shortened = candidate;
    }
  }
  return metrics.elidedText(shortened, Qt::ElideMiddle, width);
}

StatusText::StatusText(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void StatusText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  Elide();
}

void StatusText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

int StatusText::WidthFor(const QString& text) const {
  return fontMetrics().horizontalAdvance(text) + 2 * kSideMargin + 2 * frameWidth();
}

QSize StatusText::sizeHint() const { return {WidthFor(text_), fontMetrics().height() + 2 * frameWidth()}; }

void StatusText::Elide() {
  const QString shown = ElideText(text_, fontMetrics(), contentsRect().width() - 2 * kSideMargin);
  // Only a shortened text needs the tooltip; a tooltip repeating what is
  // already on view would only get in the way.
  setToolTip(shown == text_ ? QString() : text_);
  if (shown != shown_) {
    shown_ = shown;
    update();
  }
}

void StatusText::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(contentsRect().adjusted(kSideMargin, 0, -kSideMargin, 0), static_cast<int>(alignment_), shown_);
}

void StatusText::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Elide();
}

void StatusText::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) Elide();
}

}  // namespace kw::ui
