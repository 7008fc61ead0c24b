#include "main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <typeinfo>
#include <variant>

#include "about_window.h"
#include "alarms_window.h"
#include "archive.h"
#include "archive_chart.h"
#include "archive_records.h"
#include "archive_source.h"
#include "archive_text_list.h"
#include "channel_panel.h"
#include "channel_table.h"
#include "file_dialogs.h"
#include "fixed_font.h"
#include "history_chart.h"
#include "layout_fit.h"
#include "layout_font.h"
#include "limits_file.h"
#include "live_dialog.h"
#include "live_panel.h"
#include "live_reception.h"
#include "live_source.h"
#include "local_path.h"
#include "locale_words.h"
#include "log_source.h"
#include "newest_line_follower.h"
#include "record_scroll_bar.h"
#include "screen_fit.h"
#include "snapshot.h"
#include "status_text.h"
#include "twips.h"
#include "value_box.h"

namespace kw::ui {
namespace {

// Charted until the user chooses another: "Thres 1 Batt", the battery, what
// operators look at first.
constexpr int kFirstChartedChannel = 22;
const QSize kClientSize(Px(10320), Px(12510));
// How often a silence is looked for while receiving: a silence rule counts
// in minutes, so a second late is nothing.
constexpr int kSilenceCheckMs = 1000;
// Records the limits follow without the wait cursor: a log open's store
// (1000) in a blink.
constexpr int kRecordsFollowedAtAGlance = 10000;

StatusText* StatusBox(QWidget* parent, const QRect& place, const QColor& text) {
  auto* box = new StatusText(parent);
  box->setGeometry(place);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text, text);
  box->setPalette(palette);
  return box;
}

// Up to the store's 1000 as drawn ("#1000 / 1000"); an archive's range of
// hundreds of thousands in the locale's groups of digits, which read at a
// glance ("#914,279 / 914,279").
QString CounterText(int position, int count) {
  if (count < 10000) {
    return QStringLiteral("#%1 / %2").arg(position).arg(count);
  }
  const QLocale locale;
  return QStringLiteral("#%1 / %2").arg(locale.toString(position), locale.toString(count));
}

// The counter's drawn place, and the status line's beside it.
const QRect kCounterPlace = Twips(7680, 12000, 975, 285);
const QRect kStatusPlace = Twips(720, 12000, 6735, 285);

// The counter wide enough for the largest numbers of `count` records,
// growing leftwards; the status line gives way if it must.
void FitCounter(StatusText& status, StatusText& counter, int count) {
  const int widest = std::max(counter.WidthFor(CounterText(RecordStore::kMaxRecords, RecordStore::kMaxRecords)),
                              counter.WidthFor(CounterText(count, count)));
  // Where the counter stands now (its right edge), at its drawn width.
  const QRect now = counter.geometry();
  const QRect drawn(now.right() + 1 - kCounterPlace.width(), now.y(), kCounterPlace.width(), now.height());
  const QRect place = AtLeastWide(drawn, widest, Qt::RightEdge);
  if (place == now) {
    return;
  }
  counter.setGeometry(place);
  QRect line = status.geometry();
  line.setWidth(kStatusPlace.width());
  if (line.right() >= place.x()) {
    line.setRight(place.x() - 1);
  }
  status.setGeometry(line);
}

}  // namespace

MainWindow::MainWindow(ProgramState& state, std::unique_ptr<FileDialogs> dialogs)
    : state_(state), dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtFileDialogs>()) {
  setWindowTitle(QStringLiteral("KITTIWAKE Telemetry Decoder"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QFont font = LayoutFont(QApplication::font());
  // Regular, said outright: a font that leaves its weight open takes the
  // weight of its parent, and the group boxes' titles are bold.
  font.setBold(false);
  setFont(font);

  // The button face of the desktop the layout was drawn on; the snapshot's
  // PNG makes exactly this colour transparent.
  QPalette face = palette();
  face.setColor(QPalette::Window, QColor(kTransparentColour));
  face.setColor(QPalette::Button, QColor(kTransparentColour));
  setPalette(face);

  // The client area keeps its drawn size; the scroll area round it only
  // scrolls on a screen too small for it (see FitToScreen).
  client_ = new QWidget;
  client_->setFixedSize(kClientSize);
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  area_ = new QScrollArea(central);
  area_->setFrameShape(QFrame::NoFrame);
  area_->setWidget(client_);
  column->addWidget(area_, 1);
  setCentralWidget(central);
  BuildMenus();
  BuildControls(client_);
  channels_->FitWords({QString::fromLatin1(state_.Format().TrueWord), QString::fromLatin1(state_.Format().FalseWord)});
  setFixedSize(kClientSize + QSize(0, menuBar()->sizeHint().height()));

  // A fresh window charts what an open would: the user's choice then
  // carries over from view to view.
  state_.SetSelectedChannel(kFirstChartedChannel);
  state_.Session().SetObserver(this);
  state_.Source().Attach(views_);

  alarms_ = new AlarmsWindow(limits_.Alarms(), this);
  silenceTimer_ = new QTimer(this);
  silenceTimer_->setInterval(kSilenceCheckMs);
  connect(silenceTimer_, &QTimer::timeout, this, &MainWindow::CheckSilence);

  live_ = std::make_unique<LiveReception>(state_.Session());
  livePanel_ = new LivePanel(*live_, central);
  livePanel_->hide();
  column->addWidget(livePanel_);
  connect(live_.get(), &LiveReception::BeaconsStored, this, &MainWindow::ShowLiveBeacons);
  connect(live_.get(), &LiveReception::StatusChanged, this, [this](const QString& text) {
    ShowStatus(text);
    liveStatus_ = text;
  });
  connect(live_.get(), &LiveReception::Stopped, this, [this] {
    stopReceivingAction_->setEnabled(false);
    silenceTimer_->stop();
  });
}

MainWindow::~MainWindow() {
  live_.reset();  // its thread ends before the session it feeds goes
  state_.Session().SetObserver(nullptr);
  state_.Source().Detach(views_);
}

void MainWindow::ShowSource(std::unique_ptr<RecordSource> source) {
  // Another kind of view (a log's open, live reception, an archive's range)
  // starts at its first record, never at where the last one stood; live
  // reception moves on to the newest as they come. Opens of logs keep the
  // position, down to their count.
  const RecordSource& shown = state_.Source();
  const RecordSource& next = *source;
  const bool anotherView = typeid(shown) != typeid(next);
  state_.Source().Detach(views_);
  state_.SetSource(std::move(source));
  state_.Source().Attach(views_);
  limits_.Restart();
  RefreshAlarms();
  if (anotherView) {
    const QSignalBlocker quiet(records_);
    scrollBar_->setValue(1);
  }
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  openAction_ = file->addAction(QStringLiteral("Open Kissfile"), this, &MainWindow::OpenLogFiles);
  openArchiveAction_ = file->addAction(QStringLiteral("Open archive..."), this, &MainWindow::OpenArchive);
  // With a thousand records the thumb has a few pixels of travel: a number
  // is quicker.
  goToAction_ = file->addAction(QStringLiteral("Go to record..."), QKeySequence(Qt::CTRL | Qt::Key_G), this,
                                &MainWindow::GoToRecord);
  receiveAction_ = file->addAction(QStringLiteral("Receive live..."), this, &MainWindow::ReceiveLive);
  stopReceivingAction_ = file->addAction(QStringLiteral("Stop receiving"), this, &MainWindow::StopReceiving);
  stopReceivingAction_->setEnabled(false);
  file->addSeparator();
  loadLimitsAction_ = file->addAction(QStringLiteral("Load limits..."), this, &MainWindow::ChooseLimits);
  unloadLimitsAction_ = file->addAction(QStringLiteral("Unload limits"), this, &MainWindow::UnloadLimits);
  unloadLimitsAction_->setEnabled(false);
  alarmsAction_ = file->addAction(QStringLiteral("Alarms"), this, &MainWindow::ShowAlarms);
  file->addSeparator();
  exitAction_ = file->addAction(QStringLiteral("Exit"), this, &MainWindow::Exit);

  QMenu* tlm = menuBar()->addMenu(QStringLiteral("TLM File"));
  csvAction_ = tlm->addAction(QStringLiteral("Write CSV File"), this, &MainWindow::WriteCsvFile);
  tlmAction_ = tlm->addAction(QStringLiteral("Write TLM File"), this, &MainWindow::WriteTlmFile);
  hexAction_ =
      tlm->addAction(QStringLiteral("Write HEX File (upload mission website)"), this, &MainWindow::WriteHexFile);

  infoAction_ = menuBar()->addAction(QStringLiteral("Info"), this, &MainWindow::ShowAbout);
}

void MainWindow::BuildControls(QWidget* client) {
  QFont normal = font();
  normal.setBold(false);
  QFont bold = normal;
  bold.setBold(true);

  channels_ = std::make_unique<ChannelPanel>(client);
  connect(channels_->Buttons(), &QButtonGroup::idClicked, this, &MainWindow::SelectChannel);

  auto* sponsors = new QGroupBox(QStringLiteral("Sponsors"), client);
  sponsors->setFont(bold);
  sponsors->setGeometry(Twips(120, 5520, 10095, 2175));
  beaconTexts_ = new QListWidget(sponsors);
  const QFont fixed = FixedTextFont(8.25);
  beaconTexts_->setFont(fixed);
  beaconTexts_->setGeometry(Twips(120, 360, 9855, 1590));
  beaconTexts_->setUniformItemSizes(true);
  textFollower_ = new NewestLineFollower(*beaconTexts_);
  archiveTexts_ = new ArchiveTextList(sponsors);
  archiveTexts_->setFont(fixed);
  archiveTexts_->setGeometry(beaconTexts_->geometry());
  archiveTexts_->hide();
  connect(archiveTexts_, &ArchiveTextList::RecordChosen, this, [this](int number) { scrollBar_->setValue(number); });
  // A line chosen (by mouse or keys) puts its record on view; a click on
  // the line already current does too, after the view has moved on.
  const auto showLineRecord = [this](int row) {
    if (const int number = state_.Source().RecordOfLine(row); number > 0) {
      scrollBar_->setValue(number);
    }
  };
  connect(beaconTexts_, &QListWidget::currentRowChanged, this, showLineRecord);
  connect(beaconTexts_, &QListWidget::itemClicked, this,
          [this, showLineRecord](QListWidgetItem* item) { showLineRecord(beaconTexts_->row(item)); });

  address_ = new QLabel(client);
  address_->setFont(bold);
  // Wider than drawn (1455): a bold "call-s -> dest  " needs the room up
  // to "RX Time:", which stands clear of it.
  address_->setGeometry(Twips(4800, 7800, 2580, 255));
  auto* rxCaption = new QLabel(QStringLiteral("RX Time:"), client);
  rxCaption->setGeometry(Twips(7440, 7800, 735, 255));
  rxTime_ = new QLabel(client);
  rxTime_->setFont(bold);
  rxTime_->setGeometry(Twips(8280, 7800, 2055, 255));
  QPalette blue = rxTime_->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  rxTime_->setPalette(blue);

  chartFrame_ = new QGroupBox(client);
  QFont frameFont = bold;
  frameFont.setPointSizeF(9.75);
  chartFrame_->setFont(frameFont);
  chartFrame_->setGeometry(Twips(120, 8040, 10095, 3855));
  chart_ = new HistoryChart(chartFrame_);
  chart_->setFont(normal);
  // The frame's line lies lower under a title than without one; every
  // chosen channel gives it a title.
  chartFrame_->setTitle(QStringLiteral("Ag"));
  chart_->setGeometry(BelowFrameLine(*chartFrame_, Twips(120, 240, 9855, 3495)));
  chartFrame_->setTitle(QString());
  chart_->setToolTip(QStringLiteral("graphical value"));
  connect(chart_, &HistoryChart::RowChosen, this, [this](int row) { scrollBar_->setValue(row); });
  archiveChart_ = new ArchiveChart(chartFrame_);
  archiveChart_->setFont(normal);
  archiveChart_->setGeometry(chart_->geometry());
  archiveChart_->setToolTip(QStringLiteral("graphical value"));
  archiveChart_->hide();
  connect(archiveChart_, &ArchiveChart::RecordChosen, this, [this](int number) { scrollBar_->setValue(number); });
  barsCheck_ = new QCheckBox(QStringLiteral("B"), chartFrame_);
  barsCheck_->setFont(normal);
  // As drawn, but wide enough for the box and its letter, growing leftwards
  // into the chart's corner, which the chart leaves free for it.
  barsCheck_->setGeometry(AtLeastWide(Twips(9480, 3360, 375, 255), barsCheck_->sizeHint().width(), Qt::RightEdge));
  barsCheck_->setChecked(true);
  barsCheck_->raise();  // it stands on the chart's corner
  const QRect chartPlace = chart_->geometry();
  const QSize corner(chartPlace.right() - barsCheck_->x() + 1, chartPlace.bottom() - barsCheck_->y() + 1);
  chart_->ReserveCorner(corner);
  archiveChart_->ReserveCorner(corner);
  connect(barsCheck_, &QCheckBox::clicked, this, [this] { RefreshChart(state_.SelectedChannel()); });

  views_ = {.Texts = beaconTexts_,
            .TextFollower = textFollower_,
            .RangeTexts = archiveTexts_,
            .Chart = chart_,
            .RangeChart = archiveChart_,
            .ChartCorner = barsCheck_,
            .Address = address_};

  snapshotButton_ = new QPushButton(QStringLiteral("S"), client);
  snapshotButton_->setGeometry(Twips(120, 12000, 495, 315));
  connect(snapshotButton_, &QPushButton::clicked, this, &MainWindow::TakeSnapshot);
  status_ = StatusBox(client, kStatusPlace, QColor(128, 128, 128));
  counter_ = StatusBox(client, kCounterPlace, palette().color(QPalette::WindowText));
  counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The longest count of a log's open, "#1000 / 1000", whole.
  FitCounter(*status_, *counter_, RecordStore::kMaxRecords);

  scrollBar_ = new QScrollBar(Qt::Horizontal, client);
  scrollBar_->setGeometry(Twips(8880, 12000, 1335, 375));
  records_ = new RecordScrollBar(scrollBar_);
  connect(records_, &RecordScrollBar::Changed, this, &MainWindow::ShowScrolledRecord);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shownOnce_) {
    shownOnce_ = true;
    if (const QScreen* screen = this->screen()) {
      FitToScreen(screen->availableGeometry());
    }
  }
}

// Placed on the first show, the window's frame was only guessed: a window
// manager frames it afterwards, and a window placed at the top of the
// screen by its inside would have its title bar above the screen, out of
// reach. Once the frame is known the window is placed again, by its frame.
bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // No event says that the frame has come (the window does not move inside
  // it), so every event asks until it has.
  if (!placedByFrame_ && shownOnce_) {
    const QWindow* handle = windowHandle();
    if (const QScreen* screen = this->screen();
        handle != nullptr && screen != nullptr && !handle->frameMargins().isNull()) {
      placedByFrame_ = true;
      FitToScreen(screen->availableGeometry());
    }
  }
  return handled;
}

void MainWindow::FitToScreen(const QRect& available) {
  kw::ui::FitToScreen(*this, *area_, available, livePanel_->isHidden() ? 0 : livePanel_->sizeHint().height());
}

void MainWindow::ShowLivePanel(bool shown) {
  if (livePanel_->isHidden() != shown) {
    return;
  }
  livePanel_->setVisible(shown);
  const int below = shown ? livePanel_->sizeHint().height() : 0;
  if (const QScreen* screen = this->screen(); shownOnce_ && screen != nullptr) {
    // Where the user put it, only kept inside the screen.
    kw::ui::FitToScreen(*this, *area_, screen->availableGeometry(), below, false);
  } else {
    setFixedSize(kClientSize + QSize(0, menuBar()->sizeHint().height() + below));
  }
}

void MainWindow::ShowStatus(const QString& text) { status_->setText(text); }

// --- Opening logs -----------------------------------------------------------

void MainWindow::OpenLogFiles() {
  if (opening_) {
    return;  // chosen while the previous open lets events run: that one goes on
  }
  const QScopedValueRollback<bool> guard(opening_, true);
  std::optional<QStringList> chosen;
  if (live_->Accepting()) {
    // During a pass the choice comes first and nothing of the live view
    // changes before it: a Cancel, or a "no" to the question, leaves
    // reception and its recording running.
    chosen = dialogs_->ChooseLogFiles(this, QtFilter(QString::fromLatin1(kLogFileFilter)));
    if (!chosen || !MayEndReception(QStringLiteral("the chosen log"))) {
      return;
    }
    StopReceiving();
    StartLogOpen();
  } else {
    StopReceiving();  // one that ended by itself: its view no longer follows
    StartLogOpen();
    chosen = dialogs_->ChooseLogFiles(this, QtFilter(QString::fromLatin1(kLogFileFilter)));
  }
  if (chosen) {
    if (ChoiceLength(*chosen) > kMaxChoiceLength) {
      dialogs_->ShowMessage(this, QStringLiteral("Es wurden zu viele Dateien ausgewählt!"));
      return;
    }
    state_.SetInputFileList(*chosen);
  }
  // Cancelled: the previous choice is read again.
  ReadInputFiles();
}

void MainWindow::StartLogOpen() {
  ShowLivePanel(false);
  ShowSource(std::make_unique<LogSource>(state_.Session()));
  state_.Session().StartOpen();
  for (int i = 0; i < kChannelCount; ++i) {
    channels_->Value(i)->clear();
  }
}

bool MainWindow::MayEndReception(const QString& what) {
  // Reception may have ended by itself while a dialog was open.
  if (!live_->Accepting()) {
    return true;
  }
  return dialogs_->Confirm(this,
                           QStringLiteral("Reception from %1 is running. Stop it, and its recording, to show %2?")
                               .arg(live_->SourceName(), what),
                           QStringLiteral("Stop receiving"));
}

void MainWindow::OpenAtStart(const QStringList& paths) {
  StopReceiving();
  const QScopedValueRollback<bool> guard(opening_, true);
  ShowLivePanel(false);
  ShowSource(std::make_unique<LogSource>(state_.Session()));
  state_.Session().StartOpen();
  QStringList full;
  for (const QString& path : paths) {
    full << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  }
  state_.SetInputFileList(full);
  ReadInputFiles();
}

void MainWindow::ReadInputFiles() {
  QString problem;
  QString noBeacons;
  const int firstNewText = beaconTexts_->count();
  const QStringList files = state_.InputFileList();
  for (const QString& path : files) {
    state_.SetCurrentFile(path);
    ShowStatus(path);
    QCoreApplication::processEvents();
    if (state_.ExitRequested()) {
      return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ReadResult result = state_.Session().ReadLog(LocalPath(path));
    QApplication::restoreOverrideCursor();
    if (result.Opened) {
      ShowLogRead();
    } else {
      ShowStatus(FromLocalPath(Describe(result.Error)));
      return;
    }
    if (!result.Ok()) {
      problem = FromLocalPath(Describe(result.Error));
    } else if (!result.Problems.empty()) {
      // Lines of a frame export that held no frame: the first one, and how
      // many there were.
      problem = FromLocalPath(result.Problems.front());
      if (result.Stats.BadLines > 1) {
        problem += QStringLiteral(" (%1 lines are not frame lines)").arg(result.Stats.BadLines);
      }
    } else if (result.Stats.Beacons == 0) {
      // "#1 / 0" alone does not say whether the log was read at all.
      noBeacons = path + QStringLiteral(": no beacons found");
    }
  }
  // The texts of this open, not the end of the list.
  if (QListWidgetItem* first = beaconTexts_->item(firstNewText)) {
    beaconTexts_->scrollToItem(first, QAbstractItemView::PositionAtTop);
  }
  const RecordStore& store = state_.Session().Store();
  if (store.BeaconsLeftOut() > 0) {
    ShowStatus(QStringLiteral("%1 beacons read, %2 beyond the %3-record store were not stored")
                   .arg(store.RecordCount() + store.BeaconsLeftOut())
                   .arg(store.BeaconsLeftOut())
                   .arg(RecordStore::kMaxRecords));
  } else if (!problem.isEmpty()) {
    ShowStatus(problem);
  } else if (!noBeacons.isEmpty()) {
    ShowStatus(noBeacons);
  }
}

// --- Opening an archive -------------------------------------------------------

void MainWindow::OpenArchive() {
  if (opening_) {
    return;
  }
  if (const std::optional<ArchiveChoice> choice = dialogs_->ChooseArchive(this)) {
    if (MayEndReception(QStringLiteral("the archive"))) {
      OpenArchiveRange(*choice);
    }
  }
}

bool MainWindow::OpenArchiveRange(const ArchiveChoice& choice) {
  const QScopedValueRollback<bool> guard(opening_, true);
  archive::BeaconQuery query;
  const std::string from = choice.From.toStdString();
  const std::string to = choice.To.toStdString();
  query.From = from.empty() ? std::string() : archive::TimeBound(from, false);
  query.To = to.empty() ? std::string() : archive::TimeBound(to, true);
  if ((!from.empty() && query.From.empty()) || (!to.empty() && query.To.empty())) {
    ShowStatus(QStringLiteral("A time is written YYYY-MM-DD or YYYY-MM-DD hh:mm:ss"));
    return false;
  }
  // The range on view goes first: two ranges of a million records each
  // would not fit the memory one is allowed.
  if (state_.ArchiveView() != nullptr) {
    ShowSource(std::make_unique<LogSource>(state_.Session()));
    state_.Session().StartOpen();
    SelectChannel(state_.SelectedChannel());
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString problem;
  std::optional<archive::ArchiveRecords> records;
  archive::ArchiveLocation location;
  try {
    location = archive::ParseArchiveLocation(LocalPath(choice.Location));
    auto opened = archive::Archive::Open(location, archive::Archive::Access::Read);
    records = archive::ArchiveRecords::Load(*opened, query);
  } catch (const archive::ArchiveError& error) {
    problem = FromLocalPath(Describe(error.Cause()));
  }
  QApplication::restoreOverrideCursor();
  if (!records) {
    ShowStatus(problem);
    return false;
  }
  // Exports and snapshots take the archive file's name; a server's archive
  // has none, so they go to the current folder as "kittiwake-archive.*".
  const QString file = location.Kind == archive::ArchiveLocation::Database::Sqlite
                           ? QDir::cleanPath(QFileInfo(FromLocalPath(location.Target)).absoluteFilePath())
                           : QDir::current().filePath(QStringLiteral("kittiwake-archive"));
  const std::int64_t count = records->Count();
  const QString first = count > 0 ? FromBytes(records->RxTime(1)) : QString();
  const QString last = count > 0 ? FromBytes(records->RxTime(count)) : QString();
  // As a log's open does: what is still received is recorded, not shown.
  StopReceiving();
  ShowLivePanel(false);
  state_.Session().StartOpen();
  ShowSource(std::make_unique<ArchiveSource>(std::move(*records), location, query));
  FollowLimits(1, state_.RecordCount(), false);
  // Exports and snapshots are named after the archive, and never replace it.
  state_.SetCurrentFile(file);
  state_.SetInputFileList(QStringList{file});
  SelectChannel(state_.SelectedChannel());
  channels_->Option(state_.SelectedChannel())->setChecked(true);
  ShowScrolledRecord();
  ShowStatus(count == 0 ? FromLocalPath(location.Display) + QStringLiteral(": no beacons in that range")
                        : QStringLiteral("%1: %2 beacons, %3 to %4")
                              .arg(FromLocalPath(location.Display))
                              .arg(count)
                              .arg(first, last));
  return true;
}

void MainWindow::Exit() {
  state_.RequestExit();
  QApplication::closeAllWindows();
  QCoreApplication::quit();
}

// --- Live reception -----------------------------------------------------------

void MainWindow::ReceiveLive() {
  QSettings settings;
  LiveDialog dialog(LiveSettings::Load(settings), this);
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  dialog.Settings().Save(settings);
  StartReceiving(dialog.Settings());
}

void MainWindow::StartReceiving(const LiveSettings& settings) {
  StopReceiving();
  ShowSource(std::make_unique<LogSource>(state_.Session()));
  state_.Session().StartLiveSession();
  for (int i = 0; i < kChannelCount; ++i) {
    channels_->Value(i)->clear();
  }
  const QString problem = live_->Start(settings);
  ShowLivePanel(true);
  if (!problem.isEmpty()) {
    ShowStatus(problem);
    return;
  }
  // Exports are named after the day's recording, as after opening it.
  state_.SetCurrentFile(live_->RecordingFile());
  stopReceivingAction_->setEnabled(true);
  ShowSource(std::make_unique<LiveSource>(state_.Session()));
  sinceBeacon_.start();
  silenceTimer_->start();
  SelectChannel(state_.SelectedChannel());
  channels_->Option(state_.SelectedChannel())->setChecked(true);
}

void MainWindow::CannotReceive(const QString& why) {
  live_->Refuse(why);
  ShowLivePanel(true);
  ShowStatus(why);
}

void MainWindow::StopReceiving() {
  silenceTimer_->stop();
  live_->Stop();
  textFollower_->SetActive(false);
}

// A batch of beacons has been stored. The view follows the newest record
// unless the user has moved away from it; then the view stays on the record
// it shows (which moves down a slot for each record that left the store).
void MainWindow::ShowLiveBeacons(int beacons, int dropped) {
  sinceBeacon_.start();
  const bool atNewest = records_->Position() >= records_->UpperEnd();
  const int count = state_.RecordCount();
  state_.Source().RecordsLeft(views_);
  {
    const QSignalBlocker quiet(records_);
    records_->SetUpperEnd(count);
    scrollBar_->setValue(atNewest ? count : std::max(1, records_->Position() - dropped));
  }
  if (atNewest || dropped > 0) {
    RefreshRecordView();
  } else {
    counter_->setText(QStringLiteral("#%1 / %2").arg(records_->Position()).arg(records_->UpperEnd()));
  }
  RefreshChart(state_.SelectedChannel());
  // The live status line counts on while it is what the line shows; once
  // the user's own message (an export, a picture) stands there, it stays.
  if (!liveStatus_.isEmpty() && status_->text() == liveStatus_) {
    liveStatus_ = live_->StatusText();
    ShowStatus(liveStatus_);
  }
  // The newest records, those that came; said after the count so that it
  // does not cover them, and then the line keeps it as a message.
  FollowLimits(count - std::min(beacons, count) + 1, count, true);
}

// --- Record view --------------------------------------------------------------

void MainWindow::RefreshRecordView() {
  records_->SetUpperEnd(state_.RecordCount());
  FitCounter(*status_, *counter_, state_.RecordCount());
  const int position = records_->Position();
  counter_->setText(CounterText(position, records_->UpperEnd()));
  if (state_.RecordCount() == 0) {
    // Slot 1 may still hold a record of an earlier open; showing it as
    // current would mislead.
    for (int i = 0; i < kChannelCount; ++i) {
      channels_->Value(i)->clear();
    }
    ShowLimitStates(nullptr);
    rxTime_->clear();
    return;
  }
  const TelemetryRecord& record = state_.Record(position);
  for (int i = 0; i < kChannelCount; ++i) {
    channels_->Value(i)->ShowValue(
        QString::fromLatin1(DisplayText(i, record.Values[static_cast<std::size_t>(i)], state_.Format())));
  }
  ShowLimitStates(&record);
  rxTime_->setText(FromBytes(record.RxTime));
  state_.Source().ShowRecord(views_, position);
}

void MainWindow::ShowScrolledRecord() {
  records_->SetUpperEnd(state_.RecordCount());
  if (records_->UpperEnd() < records_->Position()) {
    return;
  }
  counter_->setText(CounterText(records_->Position(), records_->UpperEnd()));
  RefreshRecordView();
}

void MainWindow::GoToRecord() {
  const int count = state_.RecordCount();
  if (count == 0) {
    ShowStatus(QStringLiteral("no records to go to"));
    return;
  }
  if (const std::optional<int> chosen = dialogs_->ChooseRecord(this, records_->Position(), count)) {
    scrollBar_->setValue(std::clamp(*chosen, 1, count));
  }
}

// --- Channel and chart --------------------------------------------------------

void MainWindow::SelectChannel(int channel) {
  state_.SetSelectedChannel(channel);
  const ChannelInfo& info = Channel(channel);
  const QString caption = QString::fromLatin1(info.Caption.data(), static_cast<qsizetype>(info.Caption.size()));
  const QString unit = QString::fromLatin1(info.Unit.data(), static_cast<qsizetype>(info.Unit.size()));
  chartFrame_->setTitle(unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + QLatin1Char(')'));
  channels_->Highlight(channel);
  records_->SetUpperEnd(state_.RecordCount());
  RefreshRecordView();
  RefreshChart(channel);
}

void MainWindow::RefreshChart(int channel) { state_.Source().ShowChart(views_, channel, barsCheck_->isChecked()); }

// A log has been read to its end (also when a read error stopped it
// part-way: what was read is shown).
void MainWindow::ShowLogRead() {
  FollowLimits(static_cast<int>(limits_.Followed()) + 1, state_.RecordCount(), false);
  SelectChannel(state_.SelectedChannel());
  channels_->Option(state_.SelectedChannel())->setChecked(true);
  ShowScrolledRecord();
  emit LogRead(state_.CurrentFile());
}

// --- Limits ---------------------------------------------------------------------

void MainWindow::ChooseLimits() {
  const QString current = QString::fromStdString(limits_.File());
  if (const std::optional<QString> chosen = dialogs_->ChooseLimitsFile(this, current)) {
    if (const QString why = LoadLimits(*chosen); !why.isEmpty()) {
      dialogs_->ShowMessage(this, QStringLiteral("The limits were not loaded:\n%1").arg(why));
    }
  }
}

QString MainWindow::LoadLimits(const QString& path, bool remember) {
  auto read = limits::ReadLimitsFile(LocalPath(path));
  if (const Problem* problem = std::get_if<Problem>(&read)) {
    QString why = FromLocalPath(Describe(*problem));
    ShowStatus(why);
    return why;
  }
  limits_.Load(std::move(std::get<limits::LimitModel>(read)), path.toStdString());
  if (remember) {
    QSettings settings;
    settings.setValue(QString::fromLatin1(kLimitsFileSetting), path);
  }
  unloadLimitsAction_->setEnabled(true);
  FollowLimits(1, state_.RecordCount(), false);
  RefreshRecordView();
  ShowStatus(QStringLiteral("%1: limits loaded, %2 alarms").arg(path).arg(limits_.Alarms().Alarms().size()));
  return {};
}

void MainWindow::UnloadLimits() {
  limits_.Unload();
  QSettings settings;
  settings.remove(QString::fromLatin1(kLimitsFileSetting));
  unloadLimitsAction_->setEnabled(false);
  RefreshAlarms();
  RefreshRecordView();
}

void MainWindow::ShowAlarms() {
  RefreshAlarms();
  alarms_->show();
  alarms_->raise();
  alarms_->activateWindow();
}

void MainWindow::RefreshAlarms() { alarms_->Refresh(QString::fromStdString(limits_.File())); }

void MainWindow::FollowLimits(int first, int last, bool announce) {
  if (!limits_.Loaded() || first > last) {
    return;
  }
  std::vector<limits::LimitEvent> raised;
  // An archive's range is decoded record by record here: a million of them
  // take a moment.
  const bool manyRecords = last - first > kRecordsFollowedAtAGlance;
  if (manyRecords) QApplication::setOverrideCursor(Qt::WaitCursor);
  for (int number = std::max(1, first); number <= last; ++number) {
    limits_.Follow(state_.Record(number), raised);
  }
  if (manyRecords) QApplication::restoreOverrideCursor();
  RefreshAlarms();
  if (announce && !raised.empty()) {
    const QString words = AlarmWords(raised.back());
    const QString text = raised.size() == 1
                             ? QStringLiteral("Alarm: %1").arg(words)
                             : QStringLiteral("%1 new alarms, the last: %2").arg(raised.size()).arg(words);
    // Said once the reception's own news of the same read (a connection
    // made, say) is on the line, so that it does not cover the alarm.
    QTimer::singleShot(0, this, [this, text] { ShowStatus(text); });
  }
}

void MainWindow::CheckSilence() {
  if (!live_->Accepting() || !limits_.WatchesSilence()) {
    return;
  }
  const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  if (const auto event = limits_.Silence(static_cast<double>(sinceBeacon_.elapsed()) / 1000.0, now.toStdString())) {
    RefreshAlarms();
    ShowStatus(QStringLiteral("Alarm: %1").arg(AlarmWords(*event)));
  }
}

void MainWindow::ShowLimitStates(const TelemetryRecord* record) {
  for (int i = 0; i < kChannelCount; ++i) {
    BoxMark mark = BoxMark::None;
    if (record != nullptr) {
      switch (limits_.StateOf(record->Values, i)) {
        case limits::LimitState::RedLow:
        case limits::LimitState::RedHigh:
          mark = BoxMark::Red;
          break;
        case limits::LimitState::YellowLow:
        case limits::LimitState::YellowHigh:
          mark = BoxMark::Yellow;
          break;
        case limits::LimitState::Nominal:
          break;
      }
    }
    channels_->Value(i)->SetMark(mark);
  }
  // The bounds of the set that applies to the record on view, as its boxes
  // are judged; the default ones while no record is.
  const int channel = state_.SelectedChannel();
  const QList<BoundLine> lines =
      BoundLinesOf(record != nullptr ? limits_.BoundsFor(record->Values, channel) : limits_.DefaultBounds(channel));
  chart_->SetBounds(lines);
  archiveChart_->SetBounds(lines);
}

// --- Notifications from the core --------------------------------------------

void MainWindow::BeaconStored(const StoredBeacon& beacon) {
  address_->setText(FromBytes(beacon.AddressLine));
  beaconTexts_->addItem(FromBytes(beacon.TextLine));
}

// --- Snapshot and About -------------------------------------------------------

void MainWindow::TakeSnapshot() {
  const bool buttonShown = snapshotButton_->isVisible();
  barsCheck_->hide();
  snapshotButton_->hide();
  // The picture is of the telemetry, not of where the keyboard is: no focus
  // frame, no selected value.
  const QPointer<QWidget> focused = client_->focusWidget();
  if (focused != nullptr) focused->clearFocus();
  QCoreApplication::processEvents();
  lastSnapshot_ = client_->grab().toImage();
  if (focused != nullptr) focused->setFocus(Qt::OtherFocusReason);

  const PictureNames names = PictureNamesFor(state_.ImageFolder(), state_.CurrentFile(), state_.InputFileList());
  const QString& bmp = names.Bmp;
  const Problem problem =
      bmp.isEmpty() ? Problem::Said(LocalPath(state_.ImageFolder()), Action::Save, "no log file has been opened")
                    : SaveImage(lastSnapshot_, bmp, "BMP");
  barsCheck_->show();
  snapshotButton_->setVisible(buttonShown);
  if (!problem.Ok()) {
    ShowStatus(FromLocalPath(Describe(problem)));
    return;
  }
  ShowStatus(bmp + QStringLiteral(" saved") + AvoidedNote(names));
  ConvertSnapshot(names);
}

void MainWindow::ConvertSnapshot(const PictureNames& names) {
  const QString& bmpPath = names.Bmp;
  const QString& png = names.Png;
  const QString converter = QStandardPaths::findExecutable(QString::fromLatin1(kConverterName));
  if (!converter.isEmpty()) {
    // Its own process, not waited for; the path is one argument and no
    // shell ever reads it.
    if (!QProcess::startDetached(converter, ConverterArguments(bmpPath))) {
      dialogs_->ShowInformation(this, QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
      return;
    }
    ShowStatus(png + QStringLiteral(" converted and saved") + AvoidedNote(names));
    return;
  }
  // No converter here: the same conversion in-process, the BMP removed
  // afterwards as the converter does.
  if (const Problem problem = SaveImage(ToTransparentPalette(lastSnapshot_), png, "PNG"); !problem.Ok()) {
    ShowStatus(FromLocalPath(Describe(problem)));
    return;
  }
  QFile::remove(bmpPath);
  ShowStatus(png + QStringLiteral(" converted and saved") + AvoidedNote(names));
}

void MainWindow::ShowAbout() {
  if (about_ == nullptr) {
    about_ = new AboutWindow();  // no owner: it may outlive the main window
  }
  about_->show();
  about_->raise();
  about_->activateWindow();
}

// --- Exports ------------------------------------------------------------------

void MainWindow::WriteCsvFile() { ShowStatus(state_.WriteCsv()); }

// The sheet is of the record on view, with the texts its boxes show.
void MainWindow::WriteTlmFile() { ShowStatus(state_.WriteTlm(records_->Position())); }

void MainWindow::WriteHexFile() { ShowStatus(state_.WriteHex()); }

}  // namespace kw::ui
