/*
 * Shows a live reception's state in a framed strip of labels with a reconnect button. StateLook
 * turns what LiveReception reports into words, a colour and whether an early retry makes sense,
 * and AgoText and SizeText format ages and file sizes. LivePanel builds the labels once. Refresh
 * rewrites all of them from LiveReception after the reception's Changed signal, on each tick of a
 * one-second timer, on showing, and after the button. While the panel is hidden, Refresh does
 * nothing, so showing it is what brings it up to date.
 */
#include "live_panel.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include "live_reception.h"
#include "status_text.h"

namespace kw::ui {
namespace {

using Kind = live::LinkState::Kind;

// A connection that brought no beacon for this long is waiting for data
// rather than receiving: beacons come every few seconds during a pass.
constexpr std::int64_t kQuietSeconds = 60;

// One colour per kind of state, set as the state label's text colour: receiving, connected but
// quiet, trying or pausing, stopped by trouble, and stopped otherwise.
const QColor kGood(0, 120, 0);
const QColor kWaiting(0, 90, 150);
const QColor kTrying(190, 90, 0);
const QColor kFailed(190, 0, 0);
const QColor kIdle(80, 80, 80);

QString Words(const std::string& text) { return QString::fromStdString(text); }

// Only a lost connection reads "connection lost"; every other kind, CouldNotConnect among them,
// reads "could not connect".
QString PauseReason(const live::LinkState& state) {
  return state.What == Kind::Lost ? QStringLiteral("connection lost: ") + Words(state.Reason)
                                  : QStringLiteral("could not connect: ") + Words(state.Reason);
}

// Plain text keeps a source name or reason from being read as rich text. The ignored horizontal
// size policy and zero minimum width let the layout set the width, so long text cannot widen the
// panel.
QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
}

}  // namespace

// Checks in order: a failed start wins over all else; while accepting, the link's kind decides;
// then a Lost or CouldNotConnect state says why reception stopped; last comes whether the user
// stopped it.
LiveStateLook StateLook(const LiveReception& live, std::chrono::steady_clock::time_point now) {
  const live::LinkState& state = live.State();
  if (!live.StartProblem().isEmpty()) {
    return {QStringLiteral("not started: ") + live.StartProblem(), kFailed, false};
  }
  // Whole seconds since the state was last reported, on the steady clock, so that a change of the
  // wall clock does not move the countdown.
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - live.StateSince()).count();
  if (live.Accepting()) {
    switch (state.What) {
      case Kind::Connecting:
        return {QStringLiteral("connecting to ") + Words(state.Source), kTrying, false};
      case Kind::Receiving: {
        const QDateTime& last = live.LastBeaconAt();
        // Seconds since the newest beacon, or -1 before any. A beacon 10 s ago on a connection
        // reported 30 s ago reads receiving; a beacon 40 s ago on one reported 20 s ago came
        // before it and reads waiting.
        const std::int64_t quiet = last.isValid() ? last.secsTo(QDateTime::currentDateTimeUtc()) : -1;
        // A beacon of an earlier connection does not make this one live.
        if (last.isValid() && quiet < kQuietSeconds && quiet <= since) {
          return {QStringLiteral("connected, receiving"), kGood, false};
        }
        return {QStringLiteral("connected, waiting for data"), kWaiting, false};
      }
      case Kind::Lost:
      case Kind::CouldNotConnect:
        // A positive RetrySeconds means another attempt follows a pause. With 5 s of pause and a
        // state 3 s old this gives "reconnecting in 2 s"; from 5 s on the clamp to 0 gives
        // "reconnecting now". Only this case allows Reconnect now.
        if (state.RetrySeconds > 0) {
          const auto left = std::max<std::int64_t>(0, state.RetrySeconds - since);
          const QString when =
              left > 0 ? QStringLiteral("reconnecting in %1 s").arg(left) : QStringLiteral("reconnecting now");
          return {when + QStringLiteral(" (") + PauseReason(state) + QLatin1Char(')'), kTrying, true};
        }
        break;  // not tried again: ending
      case Kind::Ended:
        break;
    }
  }
  // Reached when not accepting, or for a state that is not tried again. Only Lost and
  // CouldNotConnect name the source and reason; the other kinds fall through.
  switch (state.What) {
    case Kind::Lost:
      return {QStringLiteral("stopped: ") + Words(state.Source) + QStringLiteral(" ended (") + Words(state.Reason) +
                  QLatin1Char(')'),
              kFailed, false};
    case Kind::CouldNotConnect:
      return {
          QStringLiteral("stopped: could not open ") + Words(state.Source) + QStringLiteral(": ") + Words(state.Reason),
          kFailed, false};
    default:
      break;
  }
  if (live.StoppedByUser()) {
    return {QStringLiteral("stopped by the user"), kIdle, false};
  }
  return {QStringLiteral("stopped"), kIdle, false};
}

// Negative seconds show as 0 s. Minutes and hours are truncated: 119 gives "1 min ago", and 3725
// gives "1 h 2 min ago".
QString AgoText(std::int64_t seconds) {
  if (seconds < 60) {
    return QStringLiteral("%1 s ago").arg(std::max<std::int64_t>(0, seconds));
  }
  if (seconds < 3600) {
    return QStringLiteral("%1 min ago").arg(seconds / 60);
  }
  return QStringLiteral("%1 h %2 min ago").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

// Binary units with one decimal, in the locale's digits: 812 stays "812 bytes", and 12600 gives
// 12600 / 1024 = 12.3 KiB.
QString SizeText(std::int64_t bytes) {
  const QLocale locale;
  if (bytes < 1024) {
    return QStringLiteral("%1 bytes").arg(locale.toString(static_cast<qlonglong>(bytes)));
  }
  if (bytes < 1024 * 1024) {
    return locale.toString(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KiB");
  }
  return locale.toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

LivePanel::LivePanel(LiveReception& live, QWidget* parent) : QFrame(parent), live_(live) {
  setFrameShape(QFrame::StyledPanel);
  setObjectName(QStringLiteral("livePanel"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(6, 3, 6, 3);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(1);

  state_ = ValueLabel(this);
  QFont bold = state_->font();
  bold.setBold(true);
  state_->setFont(bold);
  state_->setAutoFillBackground(false);
  reconnect_ = new QPushButton(QStringLiteral("Reconnect now"), this);
  reconnect_->setToolTip(QStringLiteral("Try the source again without waiting for the pause to end"));
  connect(reconnect_, &QPushButton::clicked, this, [this] {
    live_.RetryNow();
    Refresh();
  });
  source_ = ValueLabel(this);
  lastBeacon_ = ValueLabel(this);
  beacons_ = ValueLabel(this);
  skipped_ = ValueLabel(this);
  recording_ = ValueLabel(this);
  submission_ = ValueLabel(this);

  // Row 0 holds the state across two columns, and the button spans rows 0 and 1 at the right.
  // Spare width goes to columns 0 and 1 at 5 to 4.
  grid->addWidget(state_, 0, 0, 1, 2);
  grid->addWidget(reconnect_, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(source_, 1, 0);
  grid->addWidget(lastBeacon_, 1, 1);
  grid->addWidget(beacons_, 2, 0);
  grid->addWidget(skipped_, 2, 1, 1, 2);
  grid->addWidget(recording_, 3, 0);
  grid->addWidget(submission_, 3, 1, 1, 2);
  grid->setColumnStretch(0, 5);
  grid->setColumnStretch(1, 4);

  // Ticks once a second for what changes without a batch: the countdown, the beacon's age and the
  // recording's size.
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &LivePanel::Refresh);
  clock_->start();
  connect(&live_, &LiveReception::Changed, this, &LivePanel::Refresh);
  // The panel is not shown yet, so this returns at once; showEvent fills the labels.
  Refresh();
}

void LivePanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  Refresh();
}

void LivePanel::Refresh() {
  if (!isVisible()) {
    return;  // nothing to keep up to date; showing it refreshes it
  }
  const LiveStateLook look = StateLook(live_, std::chrono::steady_clock::now());
  // The palette's text colour tints the dot and the words alike. The tooltip keeps the whole text
  // when the label is cut.
  state_->setText(QStringLiteral("\u25CF ") + look.Words);
  state_->setToolTip(look.Words);
  QPalette palette = state_->palette();
  palette.setColor(QPalette::WindowText, look.Colour);
  state_->setPalette(palette);
  // Enabled only in a retry pause of a session that is still accepting.
  reconnect_->setEnabled(look.MayRetryNow && live_.Accepting());

  const QLocale locale;
  source_->setText(QStringLiteral("Source: ") +
                   (live_.SourceName().isEmpty() ? QStringLiteral("-") : live_.SourceName()));
  const QDateTime& last = live_.LastBeaconAt();
  lastBeacon_->setText(last.isValid() ? QStringLiteral("Last beacon: %1 UTC, %2")
                                            .arg(last.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                                 AgoText(last.secsTo(QDateTime::currentDateTimeUtc())))
                                      : QStringLiteral("Last beacon: none yet"));
  QString beacons = QStringLiteral("Beacons: %1 this pass, %2 this session")
                        .arg(locale.toString(static_cast<qulonglong>(live_.PassBeacons())),
                             locale.toString(static_cast<qulonglong>(live_.Beacons())));
  if (const std::int64_t left = live_.RecordsDropped(); left > 0) {
    beacons += QStringLiteral("; the oldest %1 left the window").arg(locale.toString(static_cast<qlonglong>(left)));
  }
  beacons_->setText(beacons);
  beacons_->setToolTip(beacons);
  const live::LiveCounts& counts = live_.Counts();
  // The label shows one sum. The tooltip splits it up and adds the bytes skipped before a first
  // frame, which are not part of the sum.
  const std::uint64_t skipped = counts.Skipped + counts.TooLong + counts.CutByLoss;
  skipped_->setText(QStringLiteral("Frames skipped: %1").arg(locale.toString(static_cast<qulonglong>(skipped))));
  skipped_->setToolTip(QStringLiteral("%1 for another port or command, %2 too long, %3 cut by a lost connection; "
                                      "%4 bytes before a first frame")
                           .arg(counts.Skipped)
                           .arg(counts.TooLong)
                           .arg(counts.CutByLoss)
                           .arg(counts.BytesSkipped));

  const QString file = live_.RecordingFile();
  if (file.isEmpty()) {
    recording_->setText(QStringLiteral("Recording: -"));
  } else {
    const QFileInfo info(file);
    // The size is read from disk on each refresh, and today's file may not exist yet.
    const QString size = info.exists() ? SizeText(info.size()) : QStringLiteral("nothing yet");
    const QString whole = QStringLiteral("Recording: %1 (%2)").arg(file, size);
    // The width passed is never below 40, whatever the label's width is now; the tooltip holds the
    // whole line.
    recording_->setText(ElideText(whole, recording_->fontMetrics(), std::max(40, recording_->width())));
    recording_->setToolTip(whole);
  }
  // Present only when the session submits; otherwise the label reads off.
  if (const auto& submission = live_.Submission()) {
    QString text =
        QStringLiteral("Submission: %1 waiting").arg(locale.toString(static_cast<qulonglong>(submission->Waiting)));
    if (!live_.SubmissionAnswer().isEmpty()) {
      text += QStringLiteral("; last: ") + live_.SubmissionAnswer();
    }
    submission_->setText(ElideText(text, submission_->fontMetrics(), std::max(40, submission_->width())));
    submission_->setToolTip(
        QStringLiteral("%1\n%2 sent, %3 refused for good").arg(text).arg(submission->Sent).arg(submission->Rejected));
  } else {
    submission_->setText(QStringLiteral("Submission: off"));
    submission_->setToolTip({});
  }
}

}  // namespace kw::ui
