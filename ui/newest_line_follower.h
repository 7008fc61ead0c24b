#pragma once
// Keeps a list at its newest line while lines are added, unless the user
// has scrolled away from the end: the rule the record view follows while
// receiving. Scrolling back to the end follows again. Only while active: a
// log's open puts its first line on view instead.

#include <QObject>

class QAbstractItemView;

namespace kw::ui {

class NewestLineFollower final : public QObject {
  Q_OBJECT

 public:
  explicit NewestLineFollower(QAbstractItemView& list);

  // Activating puts the newest line on view and follows from there.
  void SetActive(bool active);
  bool Active() const { return active_; }

 private:
  QAbstractItemView& list_;
  bool active_ = false;
  // Whether the list was at its end before lines were last added: a list
  // that grows is no longer at its end until it has been scrolled there.
  bool atEnd_ = true;
};

}  // namespace kw::ui
