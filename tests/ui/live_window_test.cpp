// The window receiving from a TNC: a local TCP server fed by the test stands
// in for it; the frames are the simulator's beacons.

#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "archive.h"
#include "beacon_simulator.h"
#include "channel_panel.h"
#include "history_chart.h"
#include "live_dialog.h"
#include "live_panel.h"
#include "live_reception.h"
#include "log_writer.h"
#include "loopback_server.h"
#include "telemetry_session.h"
#include "window_fixture.h"
#include "window_options.h"
#include "window_program.h"

namespace kw::ui {

class LiveWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowFixture fixture_;

  // `count` simulated beacons, each with its time-stamp frame, as a station
  // replaying its log would send them.
  static std::vector<std::uint8_t> Beacons(std::uint64_t count, std::uint64_t seed = 3) {
    std::vector<std::uint8_t> bytes;
    sim::SimOptions options;
    options.Seed = seed;
    sim::BeaconSimulator(options).WriteBeacons(count, sim::AppendTo(bytes));
    return bytes;
  }

  LiveSettings To(const live::testing::LoopbackServer& server) {
    LiveSettings settings;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.Port = server.Port();
    settings.RecordFolder = dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    return settings;
  }

 private slots:
  void init() { fixture_.Start(); }
  void cleanup() { fixture_.Stop(); }

  void NewestRecordOnViewUnlessTheUserMovedAway() {
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    window.StartReceiving(To(server));
    // A fresh window receives as an open shows: the battery chosen, titled.
    QCOMPARE(window.Channels().Buttons()->checkedId(), 22);
    QCOMPARE(window.ChartFrame()->title(), QStringLiteral("Thres 1 Batt (V)"));
    QVERIFY(window.StopReceivingAction()->isEnabled());
    QVERIFY(server.Accept());
    const std::string port = std::to_string(server.Port());
    QTRY_COMPARE(window.StatusLine()->text(),
                 QString::fromStdString("receiving from 127.0.0.1:" + port + ": 0 beacons"));

    server.Send(Beacons(3));
    QTRY_COMPARE(fixture_.State->RecordCount(), 3);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#3 / 3"));
    QCOMPARE(window.LiveStatus()->BeaconsLabel()->text(), QStringLiteral("Beacons: 3 this pass, 3 this session"));
    QCOMPARE(window.Chart()->RowCount(), 3);
    QCOMPARE(window.RxTimeLabel()->text(), FromBytes(fixture_.State->Record(3).RxTime));

    window.RecordBar()->setValue(1);  // the user looks back
    const QString shown = window.RxTimeLabel()->text();
    server.Send(Beacons(5, 4));
    QTRY_COMPARE(fixture_.State->RecordCount(), 8);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#1 / 8"));
    QCOMPARE(window.RxTimeLabel()->text(), shown);
    QCOMPARE(window.Chart()->RowCount(), 8);

    window.StopReceivingAction()->trigger();
    QCOMPARE(window.StatusLine()->text(),
             QString::fromStdString("stopped receiving from 127.0.0.1:" + port + ": 8 beacons"));
    QTRY_VERIFY(!window.StopReceivingAction()->isEnabled());
  }

  void BeaconTextsFollowTheNewestLineUnlessTheUserScrolledAway() {
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    // Lines of an earlier open stand above the session's.
    window.OpenAtStart({WriteSimulatedLog(dir_.filePath(QStringLiteral("before.kss")), 20)});
    QListWidget* texts = window.BeaconTexts();
    QScrollBar* bar = texts->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);  // an open shows its first line
    const auto newestOnView = [texts] {
      const QRect last = texts->visualItemRect(texts->item(texts->count() - 1));
      return texts->viewport()->rect().contains(last);
    };

    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    server.Send(Beacons(30));
    QTRY_COMPARE(texts->count(), 50);
    QTRY_VERIFY(newestOnView());
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(bar->maximum() / 2);  // the user reads back
    const int readingAt = bar->value();
    server.Send(Beacons(10, 4));
    QTRY_COMPARE(texts->count(), 60);
    QTRY_VERIFY(bar->maximum() > readingAt + 10);
    QTest::qWait(50);
    QCOMPARE(bar->value(), readingAt);
    QVERIFY(!newestOnView());

    bar->setValue(bar->maximum());  // back at the end: followed again
    server.Send(Beacons(10, 5));
    QTRY_COMPARE(texts->count(), 70);
    QTRY_VERIFY(newestOnView());

    // After reception an open shows its first line, as before.
    window.StopReceiving();
    window.OpenAtStart({WriteSimulatedLog(dir_.filePath(QStringLiteral("after.kss")), 20)});
    QTRY_COMPARE(texts->count(), 90);
    QTest::qWait(50);
    QCOMPARE(texts->indexAt(QPoint(4, 4)).row(), 70);
  }

  void KeepsTheNewestThousandAndSaysHowManyLeft() {
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    server.Send(Beacons(1003));
    QTRY_COMPARE(window.Live()->Beacons(), 1003u);
    QCOMPARE(fixture_.State->RecordCount(), 1000);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#1000 / 1000"));
    const QString many = QLocale().toString(1003);  // with the user's group separator
    QCOMPARE(window.LiveStatus()->BeaconsLabel()->text(),
             QStringLiteral("Beacons: %1 this pass, %1 this session; the oldest 3 left the window").arg(many));
    // The lines are the store's records, each numbered as the session
    // counts it: the three oldest left with their records.
    QListWidget* texts = window.BeaconTexts();
    QCOMPARE(texts->count(), 1000);
    QCOMPARE(texts->item(0)->text().left(5), QStringLiteral("04 | "));
    QCOMPARE(texts->item(999)->text().left(7), QStringLiteral("1003 | "));
    QCOMPARE(texts->item(0)->text().mid(5), FromBytes(fixture_.State->Record(1).BeaconText));
    // A line chosen shows its record, also while receiving.
    texts->setCurrentRow(499);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#500 / 1000"));
    // The recording keeps everything (a log's open keeps its first 1000).
    window.StopReceiving();
    QTRY_VERIFY(!window.Live()->Receiving());
    fixture_.Window->OpenAtStart({window.Live()->RecordingFile()});
    QCOMPARE(fixture_.State->Session().Store().BeaconsLeftOut(), 3);
  }

  // Beacons arriving do not take the status line from what the user did
  // last; the live panel counts them.
  void StatusLineKeepsTheUsersLastMessageDuringAPass() {
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    server.Send(Beacons(2));
    QTRY_COMPARE(fixture_.State->RecordCount(), 2);
    // Until the user says something, the live status counts on.
    server.Send(Beacons(1, 9));
    QTRY_COMPARE(fixture_.State->RecordCount(), 3);
    QTRY_VERIFY2(window.StatusLine()->text().endsWith(QStringLiteral(": 3 beacons")),
                 qPrintable(window.StatusLine()->text()));
    window.CsvAction()->trigger();
    const QString written = window.StatusLine()->text();
    QVERIFY2(written.contains(QStringLiteral(".csv")), qPrintable(written));
    server.Send(Beacons(3, 6));
    QTRY_COMPARE(fixture_.State->RecordCount(), 6);
    QTest::qWait(150);
    QCOMPARE(window.StatusLine()->text(), written);
    QTRY_COMPARE(window.LiveStatus()->BeaconsLabel()->text(), QStringLiteral("Beacons: 6 this pass, 6 this session"));
  }

  // The panel: the state in words and colour through a pass, the source,
  // the last beacon, the recording and its size; it stays in view on a
  // laptop's screen where the client area scrolls.
  void LivePanelFollowsThePass() {
    auto server = std::make_unique<live::testing::LoopbackServer>();
    MainWindow& window = *fixture_.Window;
    LivePanel& panel = *window.LiveStatus();
    QVERIFY(panel.isHidden());
    const int before = window.height();
    window.StartReceiving(To(*server));
    QVERIFY(panel.isVisible());
    QVERIFY(window.height() >= before + panel.height() || window.ClientArea()->verticalScrollBar()->isVisible());
    const auto colour = [&panel] { return panel.StateLabel()->palette().color(QPalette::WindowText); };
    QVERIFY(server->Accept());
    QTRY_COMPARE(panel.StateLabel()->text(), QStringLiteral("\u25CF connected, waiting for data"));
    const QColor waiting = colour();
    QCOMPARE(panel.SourceLabel()->text(), QStringLiteral("Source: 127.0.0.1:%1").arg(server->Port()));
    QCOMPARE(panel.LastBeaconLabel()->text(), QStringLiteral("Last beacon: none yet"));
    QVERIFY(!panel.ReconnectButton()->isEnabled());

    server->Send(Beacons(4));
    QTRY_COMPARE(panel.StateLabel()->text(), QStringLiteral("\u25CF connected, receiving"));
    const QColor receiving = colour();
    QVERIFY(receiving != waiting);
    QVERIFY2(panel.LastBeaconLabel()->text().endsWith(QStringLiteral(" UTC, 0 s ago")) ||
                 panel.LastBeaconLabel()->text().endsWith(QStringLiteral(" UTC, 1 s ago")),
             qPrintable(panel.LastBeaconLabel()->text()));
    QCOMPARE(panel.BeaconsLabel()->text(), QStringLiteral("Beacons: 4 this pass, 4 this session"));
    QCOMPARE(panel.SkippedLabel()->text(), QStringLiteral("Frames skipped: 0"));
    // Four beacons with their stamps: the file's size in bytes, as it is on disk.
    const QString file = window.Live()->RecordingFile();
    QTRY_COMPARE(panel.RecordingLabel()->toolTip(),
                 QStringLiteral("Recording: %1 (%2 bytes)").arg(file).arg(QFileInfo(file).size()));
    QVERIFY(QFileInfo(file).size() > 4 * 205);
    QCOMPARE(panel.SubmissionLabel()->text(), QStringLiteral("Submission: off"));

    // Kept in view where the client area scrolls.
    window.FitToScreen(QRect(0, 28, 1366, 740));
    QVERIFY(window.ClientArea()->verticalScrollBar()->isVisible() || window.height() < 860);
    QTRY_VERIFY(panel.geometry().bottom() < window.centralWidget()->height());
    QVERIFY(panel.visibleRegion().boundingRect().height() == panel.height());

    server->CloseClient();  // the TNC drops the connection
    QTRY_VERIFY2(panel.StateLabel()->text().startsWith(QStringLiteral("\u25CF reconnecting")),
                 qPrintable(panel.StateLabel()->text()));
    QVERIFY(panel.StateLabel()->text().contains(QStringLiteral("connection lost: closed by the other side")));
    QVERIFY(colour() != receiving && colour() != waiting);
    QVERIFY(panel.ReconnectButton()->isEnabled());
    QVERIFY(server->Accept());
    server->Send(Beacons(1, 8));
    QTRY_COMPARE(panel.BeaconsLabel()->text(), QStringLiteral("Beacons: 5 this pass, 5 this session"));

    window.StopReceiving();
    QTRY_COMPARE(panel.StateLabel()->text(), QStringLiteral("\u25CF stopped by the user"));
    QVERIFY(!panel.ReconnectButton()->isEnabled());
    QVERIFY(panel.isVisible());  // the stopped pass is still on view
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("after-panel.kss")), 3);
    window.OpenAtStart({log});
    QVERIFY(panel.isHidden());
  }

  // "Reconnect now" ends the pause before the next attempt at once; the
  // countdown says how long the pause has left.
  // New alarms are said on the status line as the beacons come, and so is
  // a silence longer than the limits allow.
  void NewAlarmsAreSaidWhileReceiving() {
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    QFile limits(dir_.filePath(QStringLiteral("limits.toml")));
    QVERIFY(limits.open(QIODevice::WriteOnly));
    limits.write("[channel.\"Thres 1 Batt\"]\nred_low = 3.55\nyellow_low = 3.65\n[rules]\nsilence = 2\n");
    limits.close();
    QVERIFY(window.LoadLimits(limits.fileName(), false).isEmpty());
    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    // The battery goes yellow at the 72nd beacon and red at the 75th; the
    // line keeps the last alarm however the beacons were read in batches.
    std::vector<std::uint8_t> bytes;
    sim::SimOptions options;
    options.Anomalies = true;
    sim::BeaconSimulator(options).WriteBeacons(80, sim::AppendTo(bytes));
    server.Send(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(
        window.StatusLine()->text().endsWith(QStringLiteral("Thres 1 Batt red-low 3.530968 (bound 3.55)")), 30000);
    QTRY_COMPARE(window.RecordCounter()->text(), QStringLiteral("#80 / 80"));
    QCOMPARE(window.Channels().Value(22)->Mark(), BoxMark::Red);
    // Nothing more comes: after two seconds, the silence.
    QTRY_VERIFY_WITH_TIMEOUT(window.StatusLine()->text().startsWith(QStringLiteral("Alarm: no beacon for")), 30000);
    window.StopReceiving();
  }

  void ReconnectNowCutsThePauseShort() {
    live::testing::LoopbackServer server;
    TelemetrySession session;
    LiveReception live(session);
    LivePanel panel(live);
    panel.show();
    // A "second" of the link's pauses lasts 100 s here: only the button
    // brings it back in the test's time.
    QVERIFY(live.Start(To(server), live::LinkTiming{100000}).isEmpty());
    QVERIFY(server.Accept());
    QTRY_COMPARE(live.State().What, live::LinkState::Kind::Receiving);
    server.CloseClient();
    QTRY_COMPARE(live.State().What, live::LinkState::Kind::Lost);
    QCOMPARE(live.State().RetrySeconds, 1);
    const auto since = live.StateSince();
    QVERIFY(StateLook(live, since).Words.startsWith(QStringLiteral("reconnecting in 1 s")));
    QVERIFY(StateLook(live, since + std::chrono::seconds(1)).Words.startsWith(QStringLiteral("reconnecting now")));
    QTRY_VERIFY(panel.ReconnectButton()->isEnabled());
    panel.ReconnectButton()->click();
    QVERIFY(server.Accept(3000));
    QTRY_COMPARE(live.State().What, live::LinkState::Kind::Receiving);
    live.Stop();
  }

  // "kittiwake --kiss-tcp ..." and "--serial ...": receiving as soon as the
  // window is up, or the live panel saying why not, the window staying open.
  void ReceivesAtLaunchOrSaysWhyNot() {
    // The remembered settings and the day's recording stay inside the test.
    QStandardPaths::setTestModeEnabled(true);
    qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("launch-data")).toUtf8());
    MainWindow& window = *fixture_.Window;
    LivePanel& panel = *window.LiveStatus();
    const auto launch = [&window](const std::vector<std::string>& args) {
      auto parsed = cli::ReadWindowOptions(args);
      QVERIFY(std::holds_alternative<cli::WindowOptions>(parsed));
      auto& options = std::get<cli::WindowOptions>(parsed);
      ReceiveAtLaunch(window, {options.Logs, options.Receive, options.ReceiveProblem, options.Limits});
    };

    launch({"--kiss-tcp", "127.0.0.1:99999"});
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.StateLabel()->text(),
             QStringLiteral("\u25CF not started: --kiss-tcp needs HOST:PORT, not '127.0.0.1:99999'"));
    QVERIFY(window.isVisible());
    QVERIFY(!window.Live()->Accepting());

    launch({"--serial", dir_.filePath(QStringLiteral("no-such-tty")).toStdString()});
    QTRY_VERIFY2(panel.StateLabel()->text().contains(QStringLiteral("No such file or directory")),
                 qPrintable(panel.StateLabel()->text()));
    QVERIFY(panel.SourceLabel()->text().endsWith(QStringLiteral("no-such-tty")));
    QVERIFY(window.isVisible());
    window.StopReceiving();

    live::testing::LoopbackServer server;
    launch({"--kiss-tcp", "127.0.0.1:" + std::to_string(server.Port())});
    QVERIFY(server.Accept());
    server.Send(Beacons(2));
    QTRY_COMPARE(fixture_.State->RecordCount(), 2);
    QTRY_COMPARE(panel.StateLabel()->text(), QStringLiteral("\u25CF connected, receiving"));
    QVERIFY(window.Live()->RecordingFile().startsWith(dir_.filePath(QStringLiteral("launch-data"))));
    window.StopReceiving();
    qunsetenv("XDG_DATA_HOME");
  }

  void SaysWhenTheConnectionIsLostOrRefused() {
    std::uint16_t port = 0;
    {
      live::testing::LoopbackServer server;
      port = server.Port();
      fixture_.Window->StartReceiving(To(server));
      QVERIFY(server.Accept());
      QTRY_VERIFY(fixture_.Window->StatusLine()->text().startsWith(QStringLiteral("receiving")));
    }  // the TNC goes away
    QTRY_COMPARE(fixture_.Window->StatusLine()->text(), QStringLiteral("connection lost, trying again in 1 s"));
    QTRY_COMPARE_WITH_TIMEOUT(
        fixture_.Window->StatusLine()->text(),
        QStringLiteral("could not connect to 127.0.0.1:%1: Connection refused; trying again in 2 s").arg(port), 5000);
  }

  void OpeningALogStopsReception() {
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    server.Send(Beacons(2));
    QTRY_COMPARE(fixture_.State->RecordCount(), 2);
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("pass.kss")), 5);
    window.OpenAtStart({log});
    QCOMPARE(fixture_.State->RecordCount(), 5);
    server.Send(Beacons(4, 9));  // still on their way: recorded, not shown
    QTRY_VERIFY(!window.Live()->Receiving());
    QTest::qWait(50);
    QCOMPARE(fixture_.State->RecordCount(), 5);
    QVERIFY(!window.StopReceivingAction()->isEnabled());
  }

  // Cancel in the file dialog, or "no" to the question that follows a
  // choice, leaves the pass as it was: receiving, recording, on view.
  void AMisclickDuringAPassEndsNothing() {
    const QString db = dir_.filePath(QStringLiteral("misclick.sqlite"));
    {
      auto archive =
          archive::Archive::Open(archive::ParseArchiveLocation(db.toStdString()), archive::Archive::Access::Import);
      auto import = archive->BeginImport("T3ST");
      import->ImportLog(WriteSimulatedLog(dir_.filePath(QStringLiteral("archived.kss")), 5).toStdString());
      import->Commit();
    }
    const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("other.kss")), 7);
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    FakeDialogs& dialogs = *fixture_.Dialogs;
    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    server.Send(Beacons(2));
    QTRY_COMPARE(fixture_.State->RecordCount(), 2);
    QVERIFY(!window.Channels().Value(22)->text().isEmpty());

    struct Misclick {
      const char* What;
      std::optional<QStringList> Logs;
      std::optional<ArchiveChoice> Archive;
      bool Yes;
      int Questions;
    };
    const Misclick misclicks[] = {
        {"log dialog cancelled", std::nullopt, std::nullopt, true, 0},
        {"log chosen, question answered no", QStringList{log}, std::nullopt, false, 1},
        {"archive dialog cancelled", std::nullopt, std::nullopt, true, 0},
        {"archive chosen, question answered no", std::nullopt, ArchiveChoice{db, {}, {}}, false, 1},
    };
    int sent = 2;
    for (const Misclick& misclick : misclicks) {
      dialogs.Questions.clear();
      dialogs.Answer = misclick.Logs;
      dialogs.Archive = misclick.Archive;
      dialogs.Yes = misclick.Yes;
      (QByteArray(misclick.What).startsWith("log") ? window.OpenAction() : window.OpenArchiveAction())->trigger();
      QVERIFY2(dialogs.Questions.size() == misclick.Questions, misclick.What);
      QVERIFY2(window.Live()->Accepting(), misclick.What);
      QVERIFY2(window.StopReceivingAction()->isEnabled(), misclick.What);
      QVERIFY2(!window.Channels().Value(22)->text().isEmpty(), misclick.What);
      server.Send(Beacons(1, 10 + static_cast<std::uint64_t>(sent)));
      ++sent;
      QTRY_COMPARE(fixture_.State->RecordCount(), sent);
      QVERIFY2(window.RecordCounter()->text() == QStringLiteral("#%1 / %1").arg(sent), misclick.What);
    }

    // "Yes" ends reception, and the log takes the live view's place.
    dialogs.Questions.clear();
    dialogs.Answer = QStringList{log};
    dialogs.Yes = true;
    window.OpenAction()->trigger();
    QCOMPARE(dialogs.Questions.size(), 1);
    QVERIFY(dialogs.Questions.front().contains(QStringLiteral("127.0.0.1:%1").arg(server.Port())));
    QVERIFY(!window.Live()->Accepting());
    QCOMPARE(fixture_.State->RecordCount(), 7);
    // Everything received before is in the recording.
    QTRY_VERIFY(!window.Live()->Receiving());
    window.OpenAtStart({window.Live()->RecordingFile()});
    QCOMPARE(fixture_.State->RecordCount(), sent);
  }

  void AnArchiveAndReceptionTakeTurns() {
    const QString db = dir_.filePath(QStringLiteral("archive.sqlite"));
    {
      auto archive =
          archive::Archive::Open(archive::ParseArchiveLocation(db.toStdString()), archive::Archive::Access::Import);
      auto import = archive->BeginImport("T3ST");
      import->ImportLog(WriteSimulatedLog(dir_.filePath(QStringLiteral("archived.kss")), 5).toStdString());
      import->Commit();
    }
    live::testing::LoopbackServer server;
    MainWindow& window = *fixture_.Window;
    window.StartReceiving(To(server));
    QVERIFY(server.Accept());
    server.Send(Beacons(2));
    QTRY_COMPARE(fixture_.State->RecordCount(), 2);
    QTest::mouseClick(window.Channels().Option(5), Qt::LeftButton, {}, QPoint(4, 8));

    // Opening an archive stops reception, as opening a log does.
    QVERIFY(window.OpenArchiveRange({db, {}, {}}));
    QCOMPARE(fixture_.State->RecordCount(), 5);
    // At its first record, not where reception stood; on the chosen channel.
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#1 / 5"));
    QCOMPARE(window.Channels().Buttons()->checkedId(), 5);
    server.Send(Beacons(4, 9));  // still on their way: recorded, not shown
    QTRY_VERIFY(!window.Live()->Receiving());
    QTest::qWait(50);
    QCOMPARE(fixture_.State->RecordCount(), 5);
    QVERIFY(window.RecordCounter()->text().endsWith(QStringLiteral(" / 5")));
    QVERIFY(!window.StopReceivingAction()->isEnabled());

    // Receiving again leaves the archive for the live records.
    live::testing::LoopbackServer again;
    window.StartReceiving(To(again));
    QVERIFY(again.Accept());
    QVERIFY(fixture_.State->ArchiveView() == nullptr);
    QVERIFY(window.BeaconTexts()->isVisible());
    again.Send(Beacons(3, 5));
    QTRY_COMPARE(fixture_.State->RecordCount(), 3);
    QCOMPARE(window.RecordCounter()->text(), QStringLiteral("#3 / 3"));
  }

  void DialogSaysWhatIsWrongAndRemembersWithoutPasswords() {
    LiveSettings start;
    start.Submit = true;
    start.SubmitUrl = QStringLiteral("https://user:secret@db.example.org/api/telemetry/?key=TOKEN42");
    start.NoradId = QStringLiteral("99999");
    start.Callsign = QStringLiteral("KW1ABC");
    start.Position = QStringLiteral("95,0");
    LiveDialog dialog(start);
    dialog.SerialChoice()->setChecked(true);
    QVERIFY(!dialog.HostEdit()->isEnabled());
    dialog.accept();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QVERIFY(dialog.ProblemLabel()->text().startsWith(QStringLiteral("The position is LAT,LON")));
    dialog.PositionEdit()->setText(QStringLiteral("52.0116,-4.357"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // The session started now sends with the key; only what is kept loses it.
    QCOMPARE(dialog.Settings().ToConfig().Submission->Url, start.SubmitUrl.toStdString());

    QSettings file(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    dialog.Settings().Save(file);
    file.sync();
    const LiveSettings again = LiveSettings::Load(file);
    QCOMPARE(again.From, LiveSettings::Source::Serial);
    QCOMPARE(again.Position, QStringLiteral("52.0116,-4.357"));
    QCOMPARE(again.SubmitUrl, QStringLiteral("https://db.example.org/api/telemetry/"));
    QFile ini(dir_.filePath(QStringLiteral("settings.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray kept = ini.readAll();
    QVERIFY(!kept.contains("secret"));
    QVERIFY(!kept.contains("TOKEN42"));
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::LiveWindowTest)
#include "live_window_test.moc"
