#pragma once
// "Alarms": the alarms of the records on view under the loaded limits, one
// row per channel or rule, in a window of its own beside the main window's
// fixed layout. Acknowledged rows are greyed; they leave once their channel
// is back inside its bounds.

#include <QString>
#include <QWidget>

#include "alarm_list.h"
#include "limit_event.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kw::ui {

// The columns, left to right.
enum class AlarmColumn : int { Channel, State, Value, Bound, Set, First, Last, Count, Acknowledged, Columns };

// An alarm in a few words, as the status line says it while receiving:
// "Thres 1 Batt red-low 3.51 (bound 3.55)".
QString AlarmWords(const limits::LimitEvent& event);

class AlarmsWindow final : public QWidget {
  Q_OBJECT

 public:
  // `alarms` must outlive the window; the window only shows and acknowledges.
  AlarmsWindow(AlarmList& alarms, QWidget* parent);

  // Shows the list as it is now; `source` names the limits file in the title.
  void Refresh(const QString& source);

  QTableWidget* Table() const { return table_; }
  QPushButton* AcknowledgeButton() const { return acknowledge_; }
  QPushButton* AcknowledgeAllButton() const { return acknowledgeAll_; }

 private:
  void AcknowledgeSelected();

  AlarmList& alarms_;
  QString source_;
  QLabel* summary_;
  QTableWidget* table_;
  QPushButton* acknowledge_;
  QPushButton* acknowledgeAll_;
};

}  // namespace kw::ui
