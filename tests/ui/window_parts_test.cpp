// The window's parts that stand on their own: the status text and its
// elision, fitting the window onto a screen, the layout rules that keep
// texts whole, the caption buttons, the record selector's keyboard and the
// snapshot's palette.

#include <QBuffer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "caption_button.h"
#include "layout_fit.h"
#include "record_scroll_bar.h"
#include "screen_fit.h"
#include "snapshot.h"
#include "status_text.h"

namespace kw::ui {
namespace {

// U+2026, the single ellipsis character that elided texts carry.
const QString kEllipsis(QChar(0x2026));

// Two pictures of a line edit, scrolled to the start and to the end of its
// text: the same picture exactly when the whole text is on view.
bool ShowsWholeText(QLineEdit& box) {
  // Putting the cursor at 0 scrolls the box so the start of its text is drawn.
  box.setCursorPosition(0);
  const QImage start = box.grab().toImage();
  // text().size() is a qsizetype, so it is cast for setCursorPosition. Putting the cursor at the
  // end scrolls the box to the last character.
  box.setCursorPosition(static_cast<int>(box.text().size()));
  const QImage end = box.grab().toImage();
  // The cursor goes back to the start, so the box is left showing its first character for the
  // caller.
  box.setCursorPosition(0);
  return start == end;
}

}  // namespace

// QTest runs each private slot as a test. A slot ending in _data feeds its namesake through
// QFETCH, one run per newRow.
class WindowPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // --- Status text ----------------------------------------------------------

  void elisionDropsFoldersFromTheMiddle_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fitting");  // the width is just what this needs
    QTest::addColumn<QString>("shown");
    const QString path = QStringLiteral("/home/operator/passes/2024-03/pass.kss");
    // Given exactly the path's own width, nothing is dropped.
    QTest::newRow("fits") << path << path << path;
    // Whole folder names from the middle become one ellipsis. The first folder and the file name
    // are always kept.
    QTest::newRow("one folder") << path << QStringLiteral("/home/…/2024-03/pass.kss")
                                << QStringLiteral("/home/…/2024-03/pass.kss");
    QTest::newRow("all folders") << path << QStringLiteral("/home/…/pass.kss") << QStringLiteral("/home/…/pass.kss");
    // Only the path part of a message is shortened; the words after it stay whole.
    QTest::newRow("a message about the path")
        << path + QStringLiteral(" could not be read: Input/output error")
        << QStringLiteral("/home/…/pass.kss could not be read: Input/output error")
        << QStringLiteral("/home/…/pass.kss could not be read: Input/output error");
    // A relative path keeps its first folder, "logs", in the same way.
    QTest::newRow("a relative path") << QStringLiteral("logs/2024/march/pass.kss") << QStringLiteral("logs/…/pass.kss")
                                     << QStringLiteral("logs/…/pass.kss");
  }

  void elisionDropsFoldersFromTheMiddle() {
    QFETCH(QString, text);
    QFETCH(QString, fitting);
    QFETCH(QString, shown);
    // A fixed family and size keep widths steady between runs. Both the width and the result are
    // measured with these same metrics, so a substituted family still gives a consistent test.
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 8));
    QCOMPARE(ElideText(text, metrics, metrics.horizontalAdvance(fitting)), shown);
  }

  // Without folders to drop, characters go from the middle, never the start.
  void elisionCutsTheMiddleWhenFoldersAreNotEnough() {
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 8));
    const QString text = QStringLiteral("1200 beacons read, 200 beyond the 1000-record store were not stored");
    // Half the full width, and the text has no '/', so there are no folders to drop.
    const int width = metrics.horizontalAdvance(text) / 2;
    const QString shown = ElideText(text, metrics, width);
    QVERIFY(shown.contains(kEllipsis));
    // The start is kept, so the count that opens the message stays readable.
    QVERIFY(shown.startsWith(QStringLiteral("1200 bea")));
    QVERIFY(shown.endsWith(QStringLiteral("stored")));
    QVERIFY(metrics.horizontalAdvance(shown) <= width);
  }

  void statusTextKeepsItsWholeTextAndOffersItAsATooltip() {
    StatusText status;
    // 200 pixels is far narrower than the path, which forces elision.
    status.resize(200, 19);
    status.show();
    const QString path = QStringLiteral("/home/operator/a/very/deep/folder/of/passes/from/the/station/pass.kss");
    status.setText(path);
    QCOMPARE(status.text(), path);
    QVERIFY(status.ShownText() != path);
    QVERIFY(status.ShownText().startsWith(QStringLiteral("/home/")));
    QVERIFY(status.ShownText().endsWith(QStringLiteral("/pass.kss")));
    QCOMPARE(status.toolTip(), path);

    // WidthFor gives a width at which the whole path fits. After that, nothing is elided and the
    // tooltip is cleared.
    status.resize(status.WidthFor(path), 19);  // room enough now
    QCOMPARE(status.ShownText(), path);
    QCOMPARE(status.toolTip(), QString());

    // A text that fits leaves the tooltip empty.
    status.setText(QStringLiteral("short"));
    QCOMPARE(status.toolTip(), QString());
  }

  // --- Fitting the window onto a screen -------------------------------------

  void windowFitsTheAvailableArea_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("scrolls");
    QTest::addColumn<QSize>("inside");
    QTest::addColumn<QPoint>("position");
    // The window: 688 x 854 inside, a 30-pixel title bar, 16-pixel scroll bars.
    QTest::newRow("large screen: as laid out, centred")
        << QRect(0, 0, 1920, 1170) << false << QSize(688, 854) << QPoint(616, 143);
    QTest::newRow("1366 x 768 with a panel: scrolls up and down")
        << QRect(0, 0, 1366, 740) << true << QSize(704, 710) << QPoint(331, 0);
    QTest::newRow("panels top and left: never above or left of them")
        << QRect(64, 27, 1302, 741) << true << QSize(704, 711) << QPoint(363, 27);
    // Neither 688 nor 884 fits, so the inside is clamped to 640 x (480-30) and both bars scroll.
    QTest::newRow("640 x 480: both ways") << QRect(0, 0, 640, 480) << true << QSize(640, 450) << QPoint(0, 0);
    QTest::newRow("second screen to the right")
        << QRect(1920, 0, 1366, 768) << true << QSize(704, 738) << QPoint(2251, 0);
  }

  void windowFitsTheAvailableArea() {
    QFETCH(QRect, available);
    QFETCH(bool, scrolls);
    QFETCH(QSize, inside);
    QFETCH(QPoint, position);
    // The arguments are the laid-out inside size, the frame margins (a 30-pixel title bar on top),
    // the scroll bar width and the available area.
    const WindowFit fit = FitWindow(QSize(688, 854), QMargins(0, 30, 0, 0), 16, available);
    QCOMPARE(fit.Scrolls, scrolls);
    QCOMPARE(fit.Inside, inside);
    QCOMPARE(fit.FramePosition, position);
    // The whole frame, from its position and the inside grown by the title bar, lies in the
    // available area.
    QVERIFY(available.contains(QRect(fit.FramePosition, fit.Inside.grownBy(QMargins(0, 30, 0, 0)))));
  }

  // A real window on a fake small screen, and on a fake large one.
  void aWindowOnASmallScreenScrollsAndStaysOnIt() {
    QMainWindow window;
    // menuBar() creates a menu bar where there is none, so the fit must make room for it.
    window.menuBar();
    auto* area = new QScrollArea;
    auto* client = new QWidget;
    client->setFixedSize(688, 834);
    area->setWidget(client);
    area->setFrameShape(QFrame::NoFrame);
    window.setCentralWidget(area);

    const QRect small(0, 0, 1366, 740);
    // The fit is applied before show, so the window first appears already inside the small area.
    FitToScreen(window, *area, small);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(small.contains(window.frameGeometry()));
    QVERIFY(area->verticalScrollBar()->isVisible());
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QCOMPARE(client->size(), QSize(688, 834));  // the layout itself is kept

    const QRect large(0, 0, 1920, 1170);
    FitToScreen(window, *area, large);
    // Processing events lets the new geometry take effect before it is measured.
    QCoreApplication::processEvents();
    QVERIFY(large.contains(window.frameGeometry()));
    QCOMPARE(area->viewport()->size(), QSize(688, 834));
    QVERIFY(!area->verticalScrollBar()->isVisible());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    // Equal minimum and maximum sizes leave the window at a fixed size after the fit.
    QCOMPARE(window.minimumSize(), window.maximumSize());
  }

  // --- Layout rules ---------------------------------------------------------

  void aBoxWideEnoughForItsWordsShowsThemWhole_data() {
    QTest::addColumn<QStringList>("words");
    QTest::newRow("English") << QStringList{"True", "False"};
    QTest::newRow("Portuguese") << QStringList{"Verdadeiro", "Falso"};
    QTest::newRow("Spanish") << QStringList{"Verdadero", "Falso"};
    QTest::newRow("a counter") << QStringList{"#1000 / 1000"};
  }

  // Narrow boxes as the value boxes are: a condensed font, no inner margins.
  void aBoxWideEnoughForItsWordsShowsThemWhole() {
    QFETCH(QStringList, words);
    QLineEdit box;
    QFont font = box.font();
    // An 8.25-point font at 80% stretch with negative side margins gives narrow value boxes like
    // the window's own.
    font.setPointSizeF(8.25);
    font.setStretch(80);
    box.setFont(font);
    box.setReadOnly(true);
    box.setTextMargins(-2, 0, -2, 0);
    // The 49-pixel box is widened to the width its longest word needs, keeping its left edge,
    // which the next line checks.
    box.setGeometry(AtLeastWide(QRect(136, 24, 49, 19), LineEditWidthFor(box, words), Qt::LeftEdge));
    QCOMPARE(box.x(), 136);
    for (const QString& word : words) {
      box.setText(word);
      QVERIFY2(ShowsWholeText(box), qPrintable(word));
    }
    // The check itself sees a cut word.
    box.resize(LineEditWidthFor(box, words) - 6, box.height());
    box.setText(words.first());
    QVERIFY(!ShowsWholeText(box));
  }

  void growingKeepsTheChosenEdge() {
    // The right edge at 576 stays put, so the left edge moves to 576-80+1 = 497.
    QCOMPARE(AtLeastWide(QRect(512, 800, 65, 19), 80, Qt::RightEdge), QRect(497, 800, 80, 19));
    QCOMPARE(AtLeastWide(QRect(512, 800, 65, 19), 80, Qt::LeftEdge), QRect(512, 800, 80, 19));
    // 40 is less than 65, so the rectangle is returned unchanged and is never narrowed.
    QCOMPARE(AtLeastWide(QRect(512, 800, 65, 19), 40, Qt::RightEdge), QRect(512, 800, 65, 19));
  }

  // A white control placed in a group box with a large bold title leaves the
  // box's frame line on view: found in a picture of the box without it.
  void aControlKeepsClearOfItsBoxsFrameLine() {
    QGroupBox box(QStringLiteral("Thres 1 Batt (V)"));
    QFont bold = box.font();
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    box.setFont(bold);
    box.resize(673, 257);
    const QImage empty = box.grab().toImage();
    // The colour at row 1 is the box's face. The scan below stops at the first row that differs,
    // which is the top of the frame line.
    const int column = 400;  // clear of the title
    const QColor face = empty.pixelColor(column, 1);
    int line = -1;
    for (int y = 0; y < empty.height() && line < 0; ++y) {
      if (empty.pixelColor(column, y) != face) line = y;
    }
    QVERIFY(line > 0);

    // The place is moved below that line, while its bottom edge stays where it was.
    const QRect place = BelowFrameLine(box, QRect(8, 2, 657, 247));
    QVERIFY2(place.top() > line, qPrintable(QStringLiteral("%1 %2").arg(place.top()).arg(line)));
    QCOMPARE(place.bottom(), QRect(8, 2, 657, 247).bottom());
  }

  // --- Caption buttons ------------------------------------------------------

  void aClickAnywhereOnTheCaptionAreaChoosesTheChannel() {
    QWidget row;
    row.resize(200, 20);
    CaptionButton caption(QStringLiteral("5V meas"), &row);
    caption.setGeometry(8, 0, 121, 17);
    QRadioButton plain(QStringLiteral("5V meas"), &row);  // the toolkit's own
    plain.setGeometry(8, 0, 121, 17);
    plain.hide();
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // x = 115 lies inside the 121-pixel-wide button but to the right of its text.
    const QPoint farRight(115, 8);  // well beyond the letters
    QTest::mouseClick(&caption, Qt::LeftButton, {}, farRight);
    QVERIFY(caption.isChecked());
    caption.hide();
    plain.show();
    QTest::mouseClick(&plain, Qt::LeftButton, {}, farRight);
    // The toolkit's radio button stays unchecked after the same click, which shows the difference.
    QVERIFY(!plain.isChecked());  // what the plain button did
  }

  // --- The record selector's keyboard ---------------------------------------

  void theRecordSelectorWalksByKeyboard() {
    QScrollBar bar(Qt::Horizontal);
    RecordScrollBar records(&bar);
    // With an upper end of 1000, the position starts at 1: one Right gives 2.
    records.SetUpperEnd(1000);
    QVERIFY(bar.focusPolicy() & Qt::TabFocus);
    QVERIFY(bar.focusPolicy() & Qt::ClickFocus);
    QSignalSpy changed(&records, &RecordScrollBar::Changed);
    bar.show();

    const struct {
      Qt::Key Key;
      int Position;
    } steps[] = {{Qt::Key_Right, 2},     {Qt::Key_Right, 3},  {Qt::Key_Left, 2},
                 {Qt::Key_PageDown, 12}, {Qt::Key_End, 1000}, {Qt::Key_Right, 1000},
                 {Qt::Key_PageUp, 990},  {Qt::Key_Home, 1},   {Qt::Key_Left, 1}};
    for (const auto& step : steps) {
      QTest::keyClick(&bar, step.Key);
      QCOMPARE(records.Position(), step.Position);
    }
    QCOMPARE(changed.count(), 7);  // the two steps against an end change nothing
  }

  void theRecordSelectorShowsWhenItHasTheKeyboard() {
    QWidget row;
    row.resize(220, 40);
    QScrollBar bar(Qt::Horizontal, &row);
    bar.setGeometry(10, 10, 120, 20);
    QLineEdit other(&row);
    other.setGeometry(140, 10, 60, 20);
    RecordScrollBar records(&bar);
    records.SetUpperEnd(100);
    row.show();
    QVERIFY(QTest::qWaitForWindowActive(&row));
    // Highlight is the colour used to draw the focus ring being looked for.
    const QColor highlight = bar.palette().color(QPalette::Highlight);
    // The share of the bar's outermost pixels drawn in the highlight colour.
    const auto ringShare = [&] {
      const QImage image = bar.grab().toImage();
      int ring = 0;
      int all = 0;
      for (int x = 0; x < image.width(); ++x) {
        // Only the top and bottom rows are sampled, where a drawn ring lies.
        for (int y : {0, image.height() - 1}) {
          ++all;
          ring += image.pixelColor(x, y) == highlight ? 1 : 0;
        }
      }
      return static_cast<double>(ring) / all;
    };
    other.setFocus(Qt::OtherFocusReason);
    QVERIFY(ringShare() < 0.5);
    // Tab from the line edit must bring focus to the bar, as the next check confirms.
    QTest::keyClick(&other, Qt::Key_Tab);
    QVERIFY(bar.hasFocus());
    // More than 90% of the edge pixels in the highlight colour means the ring is drawn.
    QVERIFY(ringShare() > 0.9);
    other.setFocus(Qt::OtherFocusReason);
    QVERIFY(ringShare() < 0.5);
  }

  void aPageIsATenthOfTheRecords_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("page");
    // Whatever the number of records, the page is at least 1.
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("3") << 3 << 1;
    // A tenth of 25 is 2.5, which gives 2.
    QTest::newRow("25") << 25 << 2;
    QTest::newRow("100") << 100 << 10;
    // A tenth of 1000 would be 100, but the page stays at 10.
    QTest::newRow("1000") << 1000 << 10;
  }

  void aPageIsATenthOfTheRecords() {
    QFETCH(int, records);
    QFETCH(int, page);
    QCOMPARE(PageStep(records), page);
  }

  // --- The snapshot's palette -----------------------------------------------

  void onlyTheBackgroundTurnsTransparent_data() {
    // Thirty rows of 400 pixels make the background the most frequent colour; one row makes it
    // rare. This checks that its choice does not depend on how often it occurs.
    QTest::addColumn<int>("background");  // rows of the background colour
    QTest::newRow("background most frequent") << 30;
    QTest::newRow("background rare") << 1;
  }

  // Near-grey chart lines beside the background, and more colours than a
  // palette holds: after the PNG's round trip exactly the (240, 240, 240)
  // pixels are transparent.
  void onlyTheBackgroundTurnsTransparent() {
    QFETCH(int, background);
    // The image has the background rows, then six rows of near greys, then two rows of many
    // colours.
    QImage image(400, background + 8, QImage::Format_RGB32);
    const QRgb nearGreys[] = {qRgb(239, 239, 239), qRgb(241, 241, 241), qRgb(240, 240, 241),
                              qRgb(241, 240, 240), qRgb(228, 228, 228), qRgb(240, 239, 240)};
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        QRgb colour = 0;
        if (y < background) {
          // Every 50th column is black, so the background rows also hold another colour.
          colour = x % 50 == 0 ? qRgb(0, 0, 0) : kTransparentColour;
        } else if (y < background + 6) {
          colour = nearGreys[y - background];
        } else {
          colour = qRgb(x % 256, (x * 7 + y) % 256, 128);  // 400 more colours
        }
        image.setPixel(x, y, colour);
      }
    }
    const QImage reduced = ToTransparentPalette(image);
    // The reduced image is indexed, with at most 256 colours.
    QVERIFY(reduced.colorCount() <= 256);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(reduced.save(&buffer, "PNG"));
    const QImage loaded = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        // Setting the alpha byte to opaque means only the red, green and blue values decide
        // whether a pixel is the background.
        const bool key = (image.pixel(x, y) | 0xFF000000u) == kTransparentColour;
        const QRgb out = loaded.pixel(x, y);
        QVERIFY2(qAlpha(out) == (key ? 0 : 255), qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
        // Transparent pixels keep the background's RGB values, not some other colour's.
        if (key) QCOMPARE(out & 0xFFFFFFu, kTransparentColour & 0xFFFFFFu);
        // Near greys are neither merged into the background nor into each other. The many-colour
        // rows are checked only for being opaque.
        if (y >= background && y < background + 6) QCOMPARE(out, image.pixel(x, y));  // kept exactly
      }
    }
  }
};

}  // namespace kw::ui

// QTEST_MAIN creates the application and runs every test slot. The .moc include is needed because
// a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(kw::ui::WindowPartsTest)
#include "window_parts_test.moc"
