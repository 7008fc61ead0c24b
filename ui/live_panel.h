#pragma once
// Live reception's own strip below the window's client area: it stays in
// view on a small screen (the client area scrolls, this does not) and keeps
// what a pass needs at a glance, so that the status line is left to what
// the user did last. It reads LiveReception, and refreshes after every
// batch and once a second for the clocks (countdown, "how long ago", the
// recording's size).

#include <QColor>
#include <QFrame>
#include <QString>
#include <chrono>
#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;

namespace kw::ui {

class LiveReception;

// The link's state in words and its colour.
struct LiveStateLook {
  QString Words;  // "connected", "waiting for data", "reconnecting in 4 s (...)", "stopped: ..."
  QColor Colour;
  bool MayRetryNow = false;  // in a pause before the next attempt
};
LiveStateLook StateLook(const LiveReception& live, std::chrono::steady_clock::time_point now);

// "4 s ago", "3 min ago", "2 h 5 min ago".
QString AgoText(std::int64_t seconds);
// "812 bytes", "12.3 KiB", "4.0 MiB" in `locale`'s digits.
QString SizeText(std::int64_t bytes);

class LivePanel final : public QFrame {
  Q_OBJECT

 public:
  explicit LivePanel(LiveReception& live, QWidget* parent = nullptr);

  // Shows what the reception holds now.
  void Refresh();

  // The parts, for tests.
  QLabel* StateLabel() const { return state_; }
  QLabel* SourceLabel() const { return source_; }
  QLabel* LastBeaconLabel() const { return lastBeacon_; }
  QLabel* BeaconsLabel() const { return beacons_; }
  QLabel* SkippedLabel() const { return skipped_; }
  QLabel* RecordingLabel() const { return recording_; }
  QLabel* SubmissionLabel() const { return submission_; }
  QPushButton* ReconnectButton() const { return reconnect_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LiveReception& live_;
  QLabel* state_ = nullptr;
  QLabel* source_ = nullptr;
  QLabel* lastBeacon_ = nullptr;
  QLabel* beacons_ = nullptr;
  QLabel* skipped_ = nullptr;
  QLabel* recording_ = nullptr;
  QLabel* submission_ = nullptr;
  QPushButton* reconnect_ = nullptr;
  QTimer* clock_ = nullptr;
};

}  // namespace kw::ui
