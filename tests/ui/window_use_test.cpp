// The window as people meet it: fonts, the counter, small screens, the
// keyboard, value boxes and the status line, clicks on captions, the beacon
// texts after an open, words of other languages and the snapshot.

#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "archive_text_list.h"
#include "channel_panel.h"
#include "history_chart.h"
#include "locale_words.h"
#include "window_fixture.h"

namespace kw::ui {
namespace {

constexpr int kTempDisabled = 27;  // a yes/no channel
constexpr int kBeaconTemp1 = 39;   // values longer than their box

// Pictures of a line edit scrolled to the start and to the end of its text
// are the same exactly when all of it is on view.
bool ShowsWholeText(QLineEdit& box) {
  const int cursor = box.cursorPosition();
  box.setCursorPosition(0);
  const QImage start = box.grab().toImage();
  box.setCursorPosition(static_cast<int>(box.text().size()));
  const QImage end = box.grab().toImage();
  box.setCursorPosition(cursor);
  return start == end;
}

int CountPixels(const QImage& image, const QRect& area, const QColor& colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

}  // namespace

class WindowUseTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowFixture fixture_;
  std::unique_ptr<MainWindow>& window_ = fixture_.Window;
  std::unique_ptr<ProgramState>& state_ = fixture_.State;

  QString Log(const QString& name, std::uint64_t beacons, std::uint64_t seed = 1) {
    return WriteSimulatedLog(dir_.filePath(name), beacons, seed);
  }
  void Open(const QString& path) { fixture_.Open(QStringList{path}); }
  const ChannelPanel& Channels() const { return window_->Channels(); }

  void Activate() {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

 private slots:
  void init() { fixture_.Start(); }
  void cleanup() { fixture_.Stop(); }

  // Only the group boxes' titles and the two texts drawn bold (the address
  // line and the reception time) are bold; the beacon texts are monospaced.
  void onlyTitlesAreBold() {
    Open(Log("a.kss", 3));
    const QList<const QWidget*> bold{window_->AddressLabel(), window_->RxTimeLabel()};
    for (const QWidget* widget : window_->Client()->findChildren<QWidget*>()) {
      if (qobject_cast<const QGroupBox*>(widget) != nullptr || bold.contains(widget)) continue;
      QVERIFY2(!widget->font().bold(), widget->metaObject()->className());
    }
    for (const QGroupBox* box : window_->Client()->findChildren<QGroupBox*>()) QVERIFY(box->font().bold());
    // Measured as drawn, not read from a flag: fontconfig flags some
    // monospaced families proportional, and a missing family is replaced.
    for (const QWidget* texts :
         {static_cast<const QWidget*>(window_->BeaconTexts()), static_cast<const QWidget*>(window_->ArchiveTexts())}) {
      const QFontMetricsF metrics = texts->fontMetrics();
      const qreal width = metrics.horizontalAdvance(QLatin1Char('W'));
      for (const QChar narrow : QStringLiteral("il.|1 ")) {
        QVERIFY2(metrics.horizontalAdvance(narrow) == width, qPrintable(QString(narrow)));
      }
      QVERIFY(!QFontInfo(texts->font()).bold());
    }
  }

  void theCounterShowsAThousandOfAThousandWhole() {
    Open(Log("many.kss", 1000));
    window_->RecordBar()->setValue(1000);
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#1000 / 1000"));
    QCOMPARE(window_->RecordCounter()->ShownText(), QStringLiteral("#1000 / 1000"));
    // and it still ends where it was drawn, left of the record selector
    QVERIFY(window_->RecordCounter()->geometry().right() < window_->RecordBar()->x());
    QVERIFY(window_->StatusLine()->geometry().right() < window_->RecordCounter()->x());
  }

  // The tests' screen is 1920 x 1200: the window is as laid out. On a
  // 1366 x 768 laptop it fits the available area and scrolls.
  void aSmallScreenGetsAScrollingWindowInsideIt() {
    QCOMPARE(window_->Client()->size(), QSize(688, 834));
    QCOMPARE(window_->ClientArea()->viewport()->size(), QSize(688, 834));
    QCOMPARE(window_->minimumSize(), window_->maximumSize());

    const QRect laptop(0, 0, 1366, 768 - 28);  // a panel at the bottom
    window_->FitToScreen(laptop);
    QCoreApplication::processEvents();
    QVERIFY(laptop.contains(window_->frameGeometry()));
    QVERIFY(window_->ClientArea()->verticalScrollBar()->isVisible());
    QCOMPARE(window_->Client()->size(), QSize(688, 834));  // scrolled, not squeezed
    // The bottom row can be scrolled to.
    window_->ClientArea()->ensureWidgetVisible(window_->RecordBar());
    QCoreApplication::processEvents();
    const QRect shown = window_->ClientArea()->viewport()->rect();
    const QRect bar(window_->RecordBar()->mapTo(window_->ClientArea()->viewport(), QPoint(0, 0)),
                    window_->RecordBar()->size());
    QVERIFY(shown.contains(bar));

    window_->FitToScreen(QRect(0, 0, 1920, 1170));
    QCoreApplication::processEvents();
    QCOMPARE(window_->ClientArea()->viewport()->size(), QSize(688, 834));
    QVERIFY(!window_->ClientArea()->verticalScrollBar()->isVisible());
  }

  // Tab reaches the record selector; then the keys walk the records.
  void theKeyboardWalksTheRecords() {
    Open(Log("many.kss", 1000));
    Activate();
    window_->Channels().Option(22)->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 200 && QApplication::focusWidget() != window_->RecordBar(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), window_->RecordBar());
    const struct {
      Qt::Key Key;
      const char* Counter;
    } steps[] = {{Qt::Key_Right, "#2 / 1000"},  {Qt::Key_PageDown, "#12 / 1000"}, {Qt::Key_End, "#1000 / 1000"},
                 {Qt::Key_Left, "#999 / 1000"}, {Qt::Key_PageUp, "#989 / 1000"},  {Qt::Key_Home, "#1 / 1000"}};
    for (const auto& step : steps) {
      QTest::keyClick(window_->RecordBar(), step.Key);
      QCOMPARE(window_->RecordCounter()->text(), QString::fromLatin1(step.Counter));
    }
    QCOMPARE(window_->RxTimeLabel()->text(), QString::fromLatin1(state_->Record(1).RxTime));
  }

  void goToRecordJumpsToANumber() {
    QCOMPARE(window_->GoToAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QVERIFY(window_->menuBar()->actions().first()->menu()->actions().contains(window_->GoToAction()));
    window_->GoToAction()->trigger();
    QCOMPARE(window_->StatusLine()->text(), QStringLiteral("no records to go to"));

    Open(Log("many.kss", 1000));
    window_->RecordBar()->setValue(5);
    fixture_.Dialogs->Record = 750;
    Activate();
    QTest::keyClick(window_.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(fixture_.Dialogs->Offered, 5);
    QCOMPARE(fixture_.Dialogs->Count, 1000);
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#750 / 1000"));
    QCOMPARE(window_->RxTimeLabel()->text(), QString::fromLatin1(state_->Record(750).RxTime));

    fixture_.Dialogs->Record.reset();  // cancelled
    window_->GoToAction()->trigger();
    QCOMPARE(window_->RecordCounter()->text(), QStringLiteral("#750 / 1000"));
  }

  // A box tabbed into is scrolled to the end of its text; the next record,
  // or leaving it, shows the start again, so a minus sign is never hidden.
  void valueBoxesShowTheStartOfTheirText() {
    Open(Log("a.kss", 5));
    Activate();
    QLineEdit* box = Channels().Value(kBeaconTemp1);
    QVERIFY(box->text().startsWith(QLatin1Char('-')));
    box->setFocus(Qt::TabFocusReason);
    box->end(false);
    QVERIFY(box->cursorPosition() > 0);
    window_->RecordBar()->setValue(2);
    QCOMPARE(box->cursorPosition(), 0);
    QVERIFY(!box->hasSelectedText());

    box->setFocus(Qt::TabFocusReason);
    box->end(false);
    Channels().Value(0)->setFocus(Qt::TabFocusReason);
    QCOMPARE(box->cursorPosition(), 0);
  }

  void aValueTooLongForItsBoxHasATooltip() {
    Open(Log("a.kss", 5));
    QLineEdit* longBox = Channels().Value(kBeaconTemp1);
    QVERIFY(!ShowsWholeText(*longBox));
    QCOMPARE(longBox->toolTip(), longBox->text());
    QLineEdit* shortBox = Channels().Value(0);
    QVERIFY(ShowsWholeText(*shortBox));
    QCOMPARE(shortBox->toolTip(), QString());
  }

  void theStatusLineShortensLongPathsInTheMiddle() {
    QDir(dir_.path()).mkpath(QStringLiteral("a/very/deep/folder/of/passes/received/at/the/station/in/march"));
    const QString path =
        Log(QStringLiteral("a/very/deep/folder/of/passes/received/at/the/station/in/march/pass-2024-03-01.kss"), 2);
    Open(path);
    QCOMPARE(window_->StatusLine()->text(), path);
    const QString shown = window_->StatusLine()->ShownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(path.section(QLatin1Char('/'), 0, 1) + QLatin1Char('/')));
    QVERIFY(shown.endsWith(QStringLiteral("/pass-2024-03-01.kss")));
    QCOMPARE(window_->StatusLine()->toolTip(), path);
  }

  // Anywhere in the caption's area, not only on its letters.
  void aClickBesideTheCaptionChoosesTheChannel() {
    Open(Log("a.kss", 3));
    QRadioButton* option = Channels().Option(9);  // "Flash free": a short caption
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->width() - 3, option->height() / 2));
    QCOMPARE(Channels().Buttons()->checkedId(), 9);
    QCOMPARE(window_->ChartFrame()->title(), option->text());
  }

  // The second open's texts are on view, not the first open's.
  void theBeaconTextsOfTheLastOpenAreOnView() {
    Open(Log("a.kss", 30));
    QCOMPARE(window_->BeaconTexts()->indexAt(QPoint(4, 4)).row(), 0);
    Open(Log("b.kss", 30, 2));
    QCOMPARE(window_->BeaconTexts()->count(), 60);
    QCOMPARE(window_->BeaconTexts()->indexAt(QPoint(4, 4)).row(), 30);
  }

  void theChartKeepsClearOfItsFrameAndOfB() {
    Open(Log("a.kss", 40));
    const HistoryChart* chart = window_->Chart();
    QVERIFY(chart->y() >= window_->ChartFrame()->contentsRect().top());
    const QRect b = window_->BarsCheck()->geometry();
    QVERIFY(b.width() >= window_->BarsCheck()->sizeHint().width());
    const QRectF plot = chart->chart()->plotArea();
    QVERIFY(chart->mapTo(window_->ChartFrame(), chart->mapFromScene(plot.topRight())).x() < b.left());
  }

  void yesNoWordsOfEveryLanguageFitTheirBox_data() {
    QTest::addColumn<QLocale::Language>("language");
    for (QLocale::Language language :
         {QLocale::English, QLocale::Portuguese, QLocale::Spanish, QLocale::German, QLocale::Dutch, QLocale::French}) {
      QTest::newRow(qPrintable(QLocale::languageToString(language))) << language;
    }
  }

  void yesNoWordsOfEveryLanguageFitTheirBox() {
    QFETCH(QLocale::Language, language);
    fixture_.Stop();
    const FormatOptions format = FormatOptionsFor(QLocale(language));
    fixture_.Start(format);
    auto* box = Channels().Value(kTempDisabled);
    for (const std::string& word : {format.TrueWord, format.FalseWord}) {
      box->ShowValue(QString::fromLatin1(word));
      QVERIFY2(ShowsWholeText(*box), word.c_str());
    }
    QVERIFY(box->geometry().right() < Channels().Option(kTempDisabled + 1)->x());  // the next column's caption
  }

  // A named pipe nobody writes to, and a device: an open that waited for
  // them would hang here; the status line says what they are instead.
  void aPipeOrADeviceIsRefusedAtOnce() {
    const QString good = Log("a.kss", 3);
    const QString pipe = dir_.filePath(QStringLiteral("pipe.kss"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    for (const QString& path : {pipe, QStringLiteral("/dev/zero")}) {
      fixture_.Open(QStringList{good, path});
      QCOMPARE(window_->StatusLine()->text(), path + QStringLiteral(" could not be read: not a regular file"));
    }
    window_->OpenAtStart(QStringList{pipe});
    QCOMPARE(window_->StatusLine()->text(), pipe + QStringLiteral(" could not be read: not a regular file"));
  }

  // The focused box's selection and focus frame are not in the picture.
  void theSnapshotShowsNoKeyboardFocus() {
    state_->SetImageFolder(dir_.path() + QLatin1Char('/'));  // not the folder the test runs in
    Open(Log("a.kss", 3));
    Activate();
    QLineEdit* box = Channels().Value(22);
    box->setFocus(Qt::TabFocusReason);
    QVERIFY(box->hasSelectedText());
    const QColor highlight = box->palette().color(QPalette::Active, QPalette::Highlight);
    const QRect place(box->mapTo(window_->Client(), QPoint(0, 0)), box->size());
    QVERIFY(CountPixels(window_->Client()->grab().toImage(), place, highlight) > 0);

    window_->TakeSnapshot();
    QCOMPARE(CountPixels(window_->LastSnapshot(), place, highlight), 0);
    QCOMPARE(QApplication::focusWidget(), box);  // given back afterwards
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::WindowUseTest)
#include "window_use_test.moc"
