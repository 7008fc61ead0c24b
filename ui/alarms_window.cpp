/*
 * Shows an AlarmList as a table and lets the operator acknowledge rows. The window keeps no copy
 * of the alarms: each Refresh rebuilds every cell from the list, and both buttons change the list
 * and then refresh with the remembered source name. AlarmWords gives the one-line form of a single
 * event.
 */
#include "alarms_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "bound_lines.h"
#include "channel_table.h"
#include "chart_scale.h"

namespace kw::ui {
namespace {

using limits::EventKind;
using limits::LimitState;

const QColor kAcknowledgedText(150, 150, 150);

QString ChannelName(int channel) {
  // Silence alarms carry channel -1, which falls in this branch.
  if (channel < 0 || channel >= kChannelCount) {
    return QStringLiteral("(no beacon)");
  }
  const std::string_view caption = Channel(channel).Caption;
  return QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size()));
}

// Numbers as the charts write them: the locale's decimal separator, no
// group separators, no more digits than a reading has.
QString Number(double value) { return ChartLocale(QLocale()).toString(value, 'g', 7); }

QString StateWords(EventKind kind, LimitState state) {
  // A channel's bounds event is named by the state it entered, and a rule's event by the rule.
  const std::string_view name = kind == EventKind::Enter ? limits::StateName(state) : limits::EventName(kind);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

bool IsRed(LimitState state) { return state == LimitState::RedLow || state == LimitState::RedHigh; }

}  // namespace

QString AlarmWords(const limits::LimitEvent& event) {
  // Silence puts the seconds without a beacon in Value and the limit in Bound, as in "no beacon
  // for 125 s (limit 120 s)".
  if (event.Kind == EventKind::Silence) {
    return QStringLiteral("no beacon for %1 s (limit %2 s)")
        .arg(Number(std::round(event.Value)), Number(event.Bound.value_or(0.0)));
  }
  QString words = ChannelName(event.Channel) + QLatin1Char(' ') + StateWords(event.Kind, event.State);
  words += QLatin1Char(' ') + Number(event.Value);
  if (event.Bound) {
    words += QStringLiteral(" (bound %1)").arg(Number(*event.Bound));
  }
  return words;
}

AlarmsWindow::AlarmsWindow(AlarmList& alarms, QWidget* parent)
    : QWidget(parent, Qt::Window),
      alarms_(alarms),
      summary_(new QLabel(this)),
      table_(new QTableWidget(0, static_cast<int>(AlarmColumn::Columns), this)),
      acknowledge_(new QPushButton(QStringLiteral("Acknowledge"), this)),
      acknowledgeAll_(new QPushButton(QStringLiteral("Acknowledge all"), this)) {
  setWindowTitle(QStringLiteral("Alarms"));
  table_->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("State"), QStringLiteral("Value"),
                                     QStringLiteral("Bound"), QStringLiteral("Set"), QStringLiteral("First"),
                                     QStringLiteral("Last"), QStringLiteral("Count"), QStringLiteral("Ack")});
  // Cells are read-only, and selection takes whole rows, several at once, for AcknowledgeSelected.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->verticalHeader()->hide();
  // Rows as tall as a line of text: the list is read down, like a log.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(summary_, 1);
  buttons->addWidget(acknowledge_);
  buttons->addWidget(acknowledgeAll_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(table_, 1);
  column->addLayout(buttons);
  connect(acknowledge_, &QPushButton::clicked, this, &AlarmsWindow::AcknowledgeSelected);
  // Refreshes with the source already shown, so the summary keeps its file name.
  connect(acknowledgeAll_, &QPushButton::clicked, this, [this] {
    alarms_.AcknowledgeAll();
    Refresh(source_);
  });
  resize(860, 300);
  // An empty source shows "No limits loaded" until the owner refreshes with a file name.
  Refresh(QString());
}

void AlarmsWindow::AcknowledgeSelected() {
  // A set sorts the row numbers, so they can be walked from the highest.
  std::set<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    rows.insert(index.row());
  }
  // From the bottom: a row that goes takes no other row's place first.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    // Suppose rows 1 and 3 both leave. Erasing row 1 first would move the old row 3 to 2, and
    // Acknowledge(3) would then hit another alarm or nothing.
    alarms_.Acknowledge(static_cast<std::size_t>(*row));
  }
  Refresh(source_);
}

void AlarmsWindow::Refresh(const QString& source) {
  source_ = source;
  const std::vector<Alarm>& alarms = alarms_.Alarms();
  // The selection is dropped because the row numbers may now belong to other alarms.
  table_->clearSelection();
  table_->setRowCount(static_cast<int>(alarms.size()));
  int open = 0;
  for (std::size_t k = 0; k < alarms.size(); ++k) {
    const Alarm& alarm = alarms[k];
    // Unacknowledged rows, counted for the summary and for enabling Acknowledge all.
    open += alarm.Acknowledged ? 0 : 1;
    QString state = StateWords(alarm.Kind, alarm.State);
    // Only channel rows show as cleared; rule rows are cleared from the start and keep their rule
    // name.
    if (alarm.Kind == EventKind::Enter && alarm.Cleared) {
      state = QStringLiteral("cleared (was %1)").arg(state);
    }
    // The order must match AlarmColumn and the header labels.
    const QStringList cells = {ChannelName(alarm.Channel),
                               state,
                               Number(alarm.Value),
                               alarm.Bound ? Number(*alarm.Bound) : QString(),
                               QString::fromStdString(alarm.Set),
                               QString::fromLatin1(alarm.First.data(), static_cast<qsizetype>(alarm.First.size())),
                               QString::fromLatin1(alarm.Last.data(), static_cast<qsizetype>(alarm.Last.size())),
                               QString::number(alarm.Count),
                               alarm.Acknowledged ? QStringLiteral("yes") : QStringLiteral("no")};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Acknowledged rows are grey in every cell. Otherwise only the state cell of an open channel
      // alarm is coloured: red states take the red bound colour, and other states a dark
      // orange-brown.
      if (alarm.Acknowledged) {
        item->setForeground(kAcknowledgedText);
      } else if (c == static_cast<int>(AlarmColumn::State) && alarm.Kind == EventKind::Enter && !alarm.Cleared) {
        // The words say the state; the colour only helps the eye to it.
        item->setForeground(IsRed(alarm.State) ? kRedBoundColour : QColor(150, 100, 0));
      }
      table_->setItem(static_cast<int>(k), c, item);
    }
  }
  table_->resizeColumnsToContents();
  summary_->setText(
      source_.isEmpty()
          ? QStringLiteral("No limits loaded")
          : QStringLiteral("%1: %2 alarms, %3 not acknowledged").arg(source_).arg(alarms.size()).arg(open));
  // The Acknowledge button stays enabled; with nothing selected it acknowledges nothing.
  acknowledgeAll_->setEnabled(open > 0);
}

}  // namespace kw::ui
