// The main window as a person uses it: opens through a stand-in for the file
// dialog, on logs the simulator writes into a temporary folder.

#include "main_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

#include "channel_panel.h"
#include "history_chart.h"
#include "program_state.h"
#include "window_fixture.h"

namespace kw::ui {
namespace {

QColor BaseOf(const QLineEdit* box) { return box->palette().color(QPalette::Base); }

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowFixture fixture_;
  std::unique_ptr<MainWindow>& window_ = fixture_.Window;
  std::unique_ptr<ProgramState>& state_ = fixture_.State;

  QString Log(const QString& name, std::uint64_t beacons, std::uint64_t seed = 1) {
    return WriteSimulatedLog(dir_.filePath(name), beacons, seed);
  }

  QString Write(const QString& name, const QByteArray& bytes) {
    QString path = dir_.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }

  void Open(std::optional<QStringList> answer) { fixture_.Open(std::move(answer)); }

  const ChannelPanel& Channels() const { return window_->Channels(); }
  int Records() const { return state_->RecordCount(); }

 private slots:
  void init() { fixture_.Start(); }
  void cleanup() { fixture_.Stop(); }

  void startsWithCaptionsUnitsAndAnEmptyView() {
    QCOMPARE(Channels().Option(0)->text(), QStringLiteral("Beacon Valid"));
    QCOMPARE(Channels().Option(41)->text(), QStringLiteral("PL Beacon Temp 3"));
    QCOMPARE(Channels().Unit(15)->text(), QStringLiteral("mA"));
    QCOMPARE(Channels().Unit(37)->text(), QString());
    QVERIFY(Channels().Buttons()->checkedButton() == nullptr);
    QCOMPARE(Channels().Value(22)->text(), QString());
    QVERIFY(window_->BarsCheck()->isChecked());
    QCOMPARE(window_->ChartFrame()->title(), QString());
    QCOMPARE(window_->size(), window_->minimumSize());  // fixed size
    QCOMPARE(window_->Client()->size(), QSize(688, 834));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void openReadsTheSortedChoiceAndShowsChannel22() {
    const QString b = Log("b.kss", 4, 2);
    const QString a = Log("a.kss", 3, 1);
    QSignalSpy read(window_.get(), &MainWindow::LogRead);
    Open(QStringList{b, a});

    QCOMPARE(fixture_.Dialogs->Filter, QStringLiteral("Log Files (*.kss);;Text Files (*.txt);;All Files (*)"));
    QCOMPARE(state_->InputFileList(), (QStringList{a, b}));
    QCOMPARE(read.count(), 2);
    QCOMPARE(Records(), 7);
    QCOMPARE(state_->CurrentFile(), b);
    QCOMPARE(window_->StatusLine()->text(), b);
    QCOMPARE(Channels().Buttons()->checkedId(), 22);
    QCOMPARE(BaseOf(Channels().Value(22)), QColor(255, 255, 192));
    QCOMPARE(BaseOf(Channels().Value(21)), QColor(255, 255, 255));
    QCOMPARE(window_->ChartFrame()->title(), QStringLiteral("Thres 1 Batt (V)"));
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#1 / 7"));
    QCOMPARE(window_->Chart()->RowCount(), 7);
    QCOMPARE(window_->BeaconTexts()->count(), 7);
    QCOMPARE(window_->BeaconTexts()->item(3)->text().left(5), QStringLiteral("04 | "));
    QCOMPARE(window_->RxTimeLabel()->text(), QString::fromLatin1(state_->Record(1).RxTime));
    QVERIFY(window_->AddressLabel()->text().startsWith(QStringLiteral("KT1WK")));
  }

  void recordViewShowsTheReviewedValues() {
    // The golden log's reviewed table, made by an independent encoder: its
    // "0.00" fields are what the boxes of the two-decimal channels show.
    const QString log = dir_.filePath(QStringLiteral("golden.kss"));
    QVERIFY(QFile::copy(QStringLiteral(KW_FIXTURES "/golden.kss"), log));
    QFile table(QStringLiteral(KW_FIXTURES "/golden.csv"));
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = table.readAll().split('\n');
    Open(QStringList{log});
    for (int record = 1; record <= Records(); ++record) {
      window_->RecordBar()->setValue(record);
      const QList<QByteArray> fields = lines[record].split(';');
      for (int ch : {11, 12, 15, 21, 22, 23, 32, 37, 38}) {
        QCOMPARE(Channels().Value(ch)->text(), QString::fromLatin1(fields[ch + 1]));
      }
    }
  }

  void cancelReadsThePreviousChoiceAgain() {
    const QString a = Log("a.kss", 3);
    Open(QStringList{a});
    window_->RecordBar()->setValue(3);
    Open(std::nullopt);
    QCOMPARE(Records(), 3);
    QCOMPARE(window_->BeaconTexts()->count(), 6);
    QCOMPARE(window_->BeaconTexts()->item(3)->text().left(5), QStringLiteral("01 | "));
    QCOMPARE(state_->Session().Frames().size(), std::size_t{12});  // a time stamp and a beacon each, twice
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#3 / 3"));
  }

  void cancelOnTheFirstOpenReadsNothing() {
    Open(std::nullopt);
    QCOMPARE(Records(), 0);
    QCOMPARE(state_->CurrentFile(), QString());
    QCOMPARE(window_->ChartFrame()->title(), QString());
    QVERIFY(Channels().Buttons()->checkedButton() == nullptr);
  }

  void aChoiceTooLongForTheDialogReadsNothing() {
    const QString a = Log("a.kss", 2);
    Open(QStringList{a});
    QStringList many;
    for (int i = 0; i < 200; ++i) {
      many << dir_.filePath(QStringLiteral("log-with-a-long-name-%1.kss").arg(i));
    }
    Open(many);
    QCOMPARE(fixture_.Dialogs->Messages, QStringList{QStringLiteral("Es wurden zu viele Dateien ausgewählt!")});
    QCOMPARE(state_->InputFileList(), QStringList{a});
    QCOMPARE(Records(), 0);
    QCOMPARE(Channels().Value(22)->text(), QString());
  }

  void thePositionFallsAfterASmallerOpen() {
    Open(QStringList{Log("big.kss", 17)});
    window_->RecordBar()->setValue(10);
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#10 / 17"));
    QCOMPARE(window_->RxTimeLabel()->text(), QString::fromLatin1(state_->Record(10).RxTime));

    Open(QStringList{Log("small.kss", 5, 3)});
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#5 / 5"));
    QCOMPARE(window_->RecordBar()->value(), 5);
    QCOMPARE(window_->RxTimeLabel()->text(), QString::fromLatin1(state_->Record(5).RxTime));
  }

  void aLogWithoutBeaconsShowsNoRecord() {
    Open(QStringList{Log("a.kss", 3)});
    const QString none = Write("none.kss", QByteArray("\xC0\x09"
                                                      "2024-03-01 10:00:00\xC0",
                                                      22));
    Open(QStringList{none});
    QCOMPARE(Records(), 0);
    QCOMPARE(window_->StatusLine()->text(), none + QStringLiteral(": no beacons found"));
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#1 / 0"));
    QCOMPARE(Channels().Value(22)->text(), QString());
    QCOMPARE(window_->RxTimeLabel()->text(), QString());
    QCOMPARE(window_->Chart()->RowCount(), 0);
    QCOMPARE(window_->BeaconTexts()->count(), 3);  // the list keeps earlier opens
  }

  void selectionActsAsOneGroupAcrossTheBoxes() {
    Open(QStringList{Log("a.kss", 3)});
    QTest::mouseClick(Channels().Option(5), Qt::LeftButton, {}, QPoint(4, 8));
    QCOMPARE(Channels().Buttons()->checkedId(), 5);
    QCOMPARE(window_->ChartFrame()->title(), QStringLiteral("Free Mem"));
    for (int i = 0; i < kChannelCount; ++i) {
      QCOMPARE(BaseOf(Channels().Value(i)), i == 5 ? QColor(255, 255, 192) : QColor(255, 255, 255));
    }
    QTest::mouseClick(Channels().Option(33), Qt::LeftButton, {}, QPoint(4, 8));
    QVERIFY(!Channels().Option(5)->isChecked());
    QCOMPARE(window_->ChartFrame()->title(), QStringLiteral("avg RSSI (dBm)"));
    window_->SelectChannel(33);  // twice: the same state
    QCOMPARE(Channels().Buttons()->checkedId(), 33);
    QCOMPARE(BaseOf(Channels().Value(5)), QColor(255, 255, 255));
  }

  void theCheckBoxSwitchesBetweenBarsAndLine() {
    Open(QStringList{Log("a.kss", 60)});
    QVERIFY(window_->Chart()->IsBars());
    QCOMPARE(window_->Chart()->Spacing(), 2);
    QTest::mouseClick(window_->BarsCheck(), Qt::LeftButton, {}, QPoint(4, 8));
    QVERIFY(!window_->Chart()->IsBars());
    QCOMPARE(window_->Chart()->RowCount(), 60);
    QCOMPARE(window_->Chart()->RowLabel(2), QString::fromLatin1(state_->Record(2).RxTime).mid(11, 8));
    QCOMPARE(window_->Chart()->RowValue(2), AsDouble(state_->Record(2).Values[22]));
  }

  void exportsReportInTheStatusLine() {
    for (QAction* action : {window_->CsvAction(), window_->TlmAction(), window_->HexAction()}) {
      window_->StatusLine()->clear();
      action->trigger();
      QCOMPARE(window_->StatusLine()->text(), QStringLiteral("no input file"));
    }

    const QString a = Log("pass.kss", 3);
    Open(QStringList{a});
    window_->CsvAction()->trigger();
    QCOMPARE(window_->StatusLine()->text(), dir_.filePath("pass.csv") + QStringLiteral(" has been written"));
    window_->HexAction()->trigger();
    QCOMPARE(window_->StatusLine()->text(), dir_.filePath("pass.hex") + QStringLiteral(" has been written"));
    window_->RecordBar()->setValue(2);
    window_->TlmAction()->trigger();
    QCOMPARE(window_->StatusLine()->text(), dir_.filePath("pass.tlm") + QStringLiteral(" has been written"));
    QFile sheet(dir_.filePath("pass.tlm"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QByteArray text = sheet.readAll();
    // The sheet shows the record on view, with the window's texts.
    QVERIFY(text.contains(
        ("Thres 1 Batt                    " + Channels().Value(22)->text().leftJustified(10)).toLatin1()));
  }

  void exportsNeverReplaceALogOfTheOpen() {
    // Logs whose names the exports would take: the table goes to the first
    // name that is no log of the open, and the status line says why.
    const QString csvLog = Log("a.csv", 2);
    const QString csvCsvLog = Log("a.csv.csv", 2, 2);
    const QString kss = Log("a.kss", 2, 3);
    Open(QStringList{kss, csvLog, csvCsvLog});
    QCOMPARE(state_->CurrentFile(), kss);
    QFile log(csvLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray before = log.readAll();
    log.close();

    window_->CsvAction()->trigger();
    QCOMPARE(window_->StatusLine()->text(), dir_.filePath("a.csv.csv.csv") + QStringLiteral(" has been written (not ") +
                                                csvLog + QStringLiteral(": a log of this open)"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), before);
    QVERIFY(QFile(dir_.filePath("a.csv.csv.csv")).size() > 100);

    // Names that are no log stay as they were.
    window_->TlmAction()->trigger();
    QCOMPARE(window_->StatusLine()->text(), dir_.filePath("a.tlm") + QStringLiteral(" has been written"));
  }

  void exitBetweenTwoFilesReadsNoFurther() {
    const QString a = Log("a.kss", 2);
    const QString b = Log("b.kss", 2, 5);
    connect(window_.get(), &MainWindow::LogRead, this,
            [this] { QTimer::singleShot(0, window_->ExitAction(), &QAction::trigger); });
    Open(QStringList{a, b});
    QVERIFY(state_->ExitRequested());
    QCOMPARE(Records(), 2);
    QCOMPARE(state_->CurrentFile(), b);  // named, never read
  }

  void aLogThatCannotBeReadEndsTheOpenWithItsReason() {
    const QString a = Log("a.kss", 2);
    const QString missing = dir_.filePath("b-missing.kss");
    const QString c = Log("c.kss", 2);
    Open(QStringList{c, missing, a});
    QCOMPARE(Records(), 2);  // a only: c comes after the missing one
    QCOMPARE(window_->StatusLine()->text(), missing + QStringLiteral(" could not be read: No such file or directory"));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void beaconsBeyondTheStoreAreReported() {
    Open(QStringList{Log("many.kss", 1005)});
    QCOMPARE(Records(), 1000);
    QCOMPARE(window_->StatusLine()->text(),
             QStringLiteral("1005 beacons read, 5 beyond the 1000-record store were not stored"));
    window_->RecordBar()->setValue(1000);
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#1000 / 1000"));
    QCOMPARE(window_->Chart()->Spacing(), 25);
  }

  void theChosenChannelStaysForTheNextOpen() {
    Open(QStringList{Log("a.kss", 60)});
    QTest::mouseClick(Channels().Option(5), Qt::LeftButton, {}, QPoint(4, 8));
    Open(QStringList{Log("b.kss", 60, 2)});
    QCOMPARE(Channels().Buttons()->checkedId(), 5);
    QCOMPARE(window_->ChartFrame()->title(), QStringLiteral("Free Mem"));
    QCOMPARE(window_->Chart()->RowValue(1), AsDouble(state_->Record(1).Values[5]));
  }

  void aLineOfTheTextsShowsItsRecord() {
    Open(QStringList{Log("a.kss", 4)});
    Open(QStringList{Log("b.kss", 30, 2)});  // below the four lines of the first open
    QListWidget* texts = window_->BeaconTexts();
    QCOMPARE(texts->count(), 34);
    QListWidgetItem* line = texts->item(4 + 6);
    QVERIFY(line->text().startsWith(QStringLiteral("07 | ")));
    texts->scrollToItem(line);
    QTest::mouseClick(texts->viewport(), Qt::LeftButton, {}, texts->visualItemRect(line).center());
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#7 / 30"));
    // Again after the view moved on: the same line, clicked again.
    window_->RecordBar()->setValue(20);
    QTest::mouseClick(texts->viewport(), Qt::LeftButton, {}, texts->visualItemRect(line).center());
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#7 / 30"));
    // A line of the earlier open names none of these records.
    texts->scrollToItem(texts->item(1));
    QTest::mouseClick(texts->viewport(), Qt::LeftButton, {}, texts->visualItemRect(texts->item(1)).center());
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#7 / 30"));
  }

  void theChartMarksTheRecordOnViewAndAClickGoesToAnother() {
    Open(QStringList{Log("a.kss", 60)});
    window_->RecordBar()->setValue(20);
    QCOMPARE(window_->Chart()->CursorRow(), 20);
    HistoryChart& chart = *window_->Chart();
    const QRectF plot = chart.chart()->plotArea();
    int x = static_cast<int>(plot.left());
    while (chart.RowAt(x) != 7) ++x;
    QTest::mouseClick(chart.viewport(), Qt::LeftButton, {}, QPoint(x + 1, static_cast<int>(plot.center().y())));
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#7 / 60"));
    QCOMPARE(chart.CursorRow(), 7);
  }

  void logsOnTheCommandLineOpenAtStart() {
    const QString a = Log("a.kss", 3);
    window_->OpenAtStart(QStringList{QDir(QDir::currentPath()).relativeFilePath(a)});
    QCOMPARE(state_->InputFileList(), QStringList{a});
    QCOMPARE(Records(), 3);
    QCOMPARE(Channels().Buttons()->checkedId(), 22);
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::MainWindowTest)
#include "main_window_test.moc"
