#include "live_source.h"

#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "newest_line_follower.h"

namespace kw::ui {

void LiveSource::Attach(RecordViews& views) {
  LogSource::Attach(views);
  views.TextFollower->SetActive(true);
}

void LiveSource::RecordsLeft(RecordViews& views) {
  QListWidget& texts = *views.Texts;
  const int excess = texts.count() - firstLine_ - Count();
  if (excess <= 0) {
    return;
  }
  // A reader who scrolled back keeps the lines he reads on view: they move
  // up as many rows as left above them. One following the newest stays at
  // the end by itself.
  QScrollBar& bar = *texts.verticalScrollBar();
  const bool atEnd = bar.value() >= bar.maximum();
  const int value = bar.value();
  // The current line moving as lines leave is no choice of the user's.
  const QSignalBlocker quiet(texts);
  for (int k = 0; k < excess; ++k) {
    delete texts.takeItem(firstLine_);
  }
  if (!atEnd && value > firstLine_) {
    bar.setValue(std::max(firstLine_, value - excess));
  }
}

}  // namespace kw::ui
