#pragma once
// The main window: the channel rows, the beacon texts, the reception time,
// the history chart, the status line and the record selector, with the
// menus "File", "TLM File" and "Info". It drives the reading of logs, shows
// what ProgramState holds and hears of each beacon the core stores.

#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "about_window.h"
#include "file_dialogs.h"
#include "limit_watch.h"
#include "live_settings.h"
#include "program_state.h"
#include "record_source.h"
#include "snapshot.h"
#include "telemetry_observer.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QTimer;

namespace kw::ui {

class AlarmsWindow;
class ArchiveChart;
class ArchiveTextList;
class ChannelPanel;
class HistoryChart;
class LivePanel;
class LiveReception;
class NewestLineFollower;
class RecordScrollBar;
class StatusText;

// The settings key under which the limits file last loaded is remembered.
inline constexpr const char* kLimitsFileSetting = "limits/file";

class MainWindow final : public QMainWindow, public TelemetryObserver {
  Q_OBJECT

 public:
  // `dialogs` answers the file and message dialogs; null for the real ones.
  MainWindow(ProgramState& state, std::unique_ptr<FileDialogs> dialogs = nullptr);
  ~MainWindow() override;

  // "Open Kissfile".
  void OpenLogFiles();
  // Logs named on the command line, read as if chosen in the dialog.
  void OpenAtStart(const QStringList& paths);
  // "Open archive...": the choice of the dialog, then OpenArchiveRange.
  void OpenArchive();
  // Shows the archive's beacons of the range in place of the records of a
  // log open; false (the status line says why) when it cannot be read.
  bool OpenArchiveRange(const ArchiveChoice& choice);

  // "Receive live...": the dialog, then StartReceiving with its settings.
  void ReceiveLive();
  // Reception from a TNC into a new open that keeps the newest 1000
  // records; "Stop receiving" ends it, and so does opening a log.
  void StartReceiving(const LiveSettings& settings);
  void StopReceiving();
  // Reception was asked for but cannot start (`why`: a source named wrongly
  // on the command line): the live panel says so, in place of the view's
  // state, and nothing else changes.
  void CannotReceive(const QString& why);
  LiveReception* Live() const { return live_.get(); }
  // Live reception's panel, below the client area; shown from the start of
  // reception until another view takes the live one's place.
  LivePanel* LiveStatus() const { return livePanel_; }

  // The window's picture into the picture folder, as BMP and then PNG.
  void TakeSnapshot();
  const QImage& LastSnapshot() const { return lastSnapshot_; }
  // "Info": the one About window, loaded if it is not.
  void ShowAbout();
  AboutWindow* About() const { return about_; }

  // "Load limits...": the dialog, then LoadLimits; a file refused is said
  // in a message too.
  void ChooseLimits();
  // The limits file at `path` in place of the last one: the value boxes
  // mark the channels out of their bounds, the charts draw the bounds and
  // "Alarms" lists what the records on view raised. A file that cannot be
  // used leaves the limits as they were; the status line says why (its
  // file, line and reason), and so does the text returned (empty once
  // loaded). `remember` keeps the path for the next start.
  QString LoadLimits(const QString& path, bool remember = true);
  // "Unload limits": the window as without a limits file, and not
  // remembered.
  void UnloadLimits();
  const LimitWatch& Limits() const { return limits_; }
  // "Alarms": the alarms window, shown and raised.
  void ShowAlarms();
  AlarmsWindow* Alarms() const { return alarms_; }

  // "Go to record...": asks for a record number and shows that record.
  void GoToRecord();
  // Sizes and places the window in `available` (a screen's available area):
  // as laid out where it fits, else smaller with its client area scrolling.
  void FitToScreen(const QRect& available);

  void SelectChannel(int channel);
  void RefreshChart(int channel);
  void RefreshRecordView();
  void ShowScrolledRecord();

  // The menu items, for the handlers and for tests.
  QAction* OpenAction() const { return openAction_; }
  QAction* GoToAction() const { return goToAction_; }
  QAction* OpenArchiveAction() const { return openArchiveAction_; }
  QAction* ExitAction() const { return exitAction_; }
  QAction* CsvAction() const { return csvAction_; }
  QAction* TlmAction() const { return tlmAction_; }
  QAction* HexAction() const { return hexAction_; }
  QAction* InfoAction() const { return infoAction_; }
  QAction* ReceiveAction() const { return receiveAction_; }
  QAction* StopReceivingAction() const { return stopReceivingAction_; }
  QAction* LoadLimitsAction() const { return loadLimitsAction_; }
  QAction* UnloadLimitsAction() const { return unloadLimitsAction_; }
  QAction* AlarmsAction() const { return alarmsAction_; }

  // The controls, for tests and benchmarks.
  const ChannelPanel& Channels() const { return *channels_; }
  QWidget* Client() const { return client_; }
  QScrollArea* ClientArea() const { return area_; }
  StatusText* StatusLine() const { return status_; }
  StatusText* RecordCounter() const { return counter_; }
  QScrollBar* RecordBar() const { return scrollBar_; }
  QLabel* RxTimeLabel() const { return rxTime_; }
  QLabel* AddressLabel() const { return address_; }
  QListWidget* BeaconTexts() const { return beaconTexts_; }
  // Takes the beacon texts' place while an archive is on view.
  ArchiveTextList* ArchiveTexts() const { return archiveTexts_; }
  QGroupBox* ChartFrame() const { return chartFrame_; }
  HistoryChart* Chart() const { return chart_; }
  // Takes the chart's place while an archive is on view.
  ArchiveChart* ArchiveHistory() const { return archiveChart_; }
  QCheckBox* BarsCheck() const { return barsCheck_; }
  QPushButton* SnapshotButton() const { return snapshotButton_; }

  // TelemetryObserver
  void BeaconStored(const StoredBeacon& beacon) override;

 signals:
  // A log file has been read to its end (after the window's own steps).
  void LogRead(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildMenus();
  void BuildControls(QWidget* client);
  void ReadInputFiles();
  // A log source in place of the last one, its value boxes empty.
  void StartLogOpen();
  // Whether reception, if it runs, may end so that `what` is shown: the
  // user is asked.
  bool MayEndReception(const QString& what);
  void ShowLogRead();
  void Exit();
  void WriteCsvFile();
  void WriteTlmFile();
  void WriteHexFile();
  void ShowStatus(const QString& text);
  void ConvertSnapshot(const PictureNames& names);
  void ShowLiveBeacons(int beacons, int dropped);
  // `source`'s records, texts and chart on view in place of the last one's.
  void ShowSource(std::unique_ptr<RecordSource> source);
  // Shows or hides the live panel, the window growing or shrinking by it.
  void ShowLivePanel(bool shown);
  // Records `first` to `last` of the source on view through the limits, in
  // order; while receiving, new alarms are said on the status line.
  void FollowLimits(int first, int last, bool announce);
  // The marks and chart bounds of `record` on view (null: none on view).
  void ShowLimitStates(const TelemetryRecord* record);
  void RefreshAlarms();
  // While receiving, now and then: whether the satellite has been silent
  // for longer than the limits allow.
  void CheckSilence();

  ProgramState& state_;
  std::unique_ptr<FileDialogs> dialogs_;
  std::unique_ptr<ChannelPanel> channels_;
  bool opening_ = false;
  bool shownOnce_ = false;
  bool placedByFrame_ = false;  // placed again once the window manager's frame was known

  QAction* openAction_ = nullptr;
  QAction* goToAction_ = nullptr;
  QAction* openArchiveAction_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* csvAction_ = nullptr;
  QAction* tlmAction_ = nullptr;
  QAction* hexAction_ = nullptr;
  QAction* infoAction_ = nullptr;
  QAction* receiveAction_ = nullptr;
  QAction* stopReceivingAction_ = nullptr;
  QAction* loadLimitsAction_ = nullptr;
  QAction* unloadLimitsAction_ = nullptr;
  QAction* alarmsAction_ = nullptr;
  LimitWatch limits_;
  AlarmsWindow* alarms_ = nullptr;
  QTimer* silenceTimer_ = nullptr;
  QElapsedTimer sinceBeacon_;  // since the last beacon received, or the start of reception
  // The live status last put on the status line, to tell it from a message
  // of the user's own that must stay.
  QString liveStatus_;
  std::unique_ptr<LiveReception> live_;
  LivePanel* livePanel_ = nullptr;

  QWidget* client_ = nullptr;
  QScrollArea* area_ = nullptr;
  QListWidget* beaconTexts_ = nullptr;
  NewestLineFollower* textFollower_ = nullptr;
  ArchiveTextList* archiveTexts_ = nullptr;
  QLabel* address_ = nullptr;
  QLabel* rxTime_ = nullptr;
  QGroupBox* chartFrame_ = nullptr;
  HistoryChart* chart_ = nullptr;
  ArchiveChart* archiveChart_ = nullptr;
  QCheckBox* barsCheck_ = nullptr;
  QPushButton* snapshotButton_ = nullptr;
  StatusText* status_ = nullptr;
  StatusText* counter_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  RecordScrollBar* records_ = nullptr;
  RecordViews views_;
  QPointer<AboutWindow> about_;
  QImage lastSnapshot_;
};

}  // namespace kw::ui
