// The window's picture and the About window, offscreen.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "about_window.h"
#include "main_window.h"
#include "snapshot.h"
#include "startup.h"
#include "window_fixture.h"

namespace kw::ui {

// Each test slot gets a fresh window through init and cleanup, while the PATH swap and the
// temporary folder last for the whole run, so files written by one test stay visible to later ones
// unless cleanup removes them.
class SnapshotAboutTest : public QObject {
  Q_OBJECT

 private:
  // Holds the logs, picture folders and the bin folder of every test; all of it goes when the test
  // object is destroyed.
  QTemporaryDir dir_;
  // The PATH in force before initTestCase, put back by cleanupTestCase.
  QByteArray path_;
  WindowFixture fixture_;
  // These alias the fixture's unique_ptr members rather than the objects, so they follow each new
  // window and state made by Start.
  std::unique_ptr<MainWindow>& window_ = fixture_.Window;
  std::unique_ptr<ProgramState>& state_ = fixture_.State;

  // Writes a simulated log under the temporary folder, opens it in the window through the fixture
  // and returns its path for the test's own checks.
  QString OpenLog(const QString& name) {
    QString path = WriteSimulatedLog(dir_.filePath(name), 20);
    fixture_.Open(QStringList{path});
    return path;
  }

  // The folder the converter is looked up in, holding only what a test puts there.
  QString BinFolder() const { return dir_.filePath(QStringLiteral("bin")); }

  // Writes the given script as nconvert in BinFolder, with owner read, write and execute
  // permission so it can be started as a program.
  void WriteConverter(const QByteArray& script) {
    QFile file(BinFolder() + QStringLiteral("/nconvert"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

 private slots:
  // PATH is narrowed to the bin folder alone, so a converter installed on the machine is never
  // found and each test decides whether one exists.
  void initTestCase() {
    path_ = qgetenv("PATH");
    QDir().mkpath(BinFolder());
    qputenv("PATH", QFile::encodeName(BinFolder()));
  }

  void cleanupTestCase() { qputenv("PATH", path_); }

  void init() { fixture_.Start(); }

  // Removing the converter here means a test has one only if it called WriteConverter itself.
  void cleanup() {
    fixture_.Stop();
    QFile::remove(BinFolder() + QStringLiteral("/nconvert"));
  }

  // Each row gives the picture folder, the log on view, other logs of the same open, the expected
  // BMP and PNG names, and the one name that was refused because a log holds it.
  void picturePaths_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("otherLogs");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("png");
    QTest::addColumn<QString>("avoided");
    const QStringList none;
    QTest::newRow("plain") << "/pics/"
                           << "/logs/pass.kss" << none << "/pics/pass.bmp"
                           << "/pics/pass.png"
                           << "";
    QTest::newRow("kss in the name stays") << "/pics/"
                                           << "/logs/kss_pass.kss" << none << "/pics/kss_pass.bmp"
                                           << "/pics/kss_pass.png"
                                           << "";
    QTest::newRow("folder used as it is") << "/opt/kss-tools/"
                                          << "/logs/pass.kss" << none << "/opt/kss-tools/pass.bmp"
                                          << "/opt/kss-tools/pass.png"
                                          << "";
    QTest::newRow("text log") << "/pics/"
                              << "/logs/pass.txt" << none << "/pics/pass.bmp"
                              << "/pics/pass.png"
                              << "";
    // The dot in the folder name is not taken as an extension: the stem is beacon.
    QTest::newRow("no extension") << "/pics/"
                                  << "/logs.old/beacon" << none << "/pics/beacon.bmp"
                                  << "/pics/beacon.png"
                                  << "";
    // The folder is prepended exactly as given, so a missing trailing slash joins it to the stem.
    QTest::newRow("plain prefix") << "/pics"
                                  << "/logs/pass.kss" << none << "/picspass.bmp"
                                  << "/picspass.png"
                                  << "";
    // The first candidate x.bmp is the log itself, so .bmp is appended to the stem once more and
    // x.bmp is reported as avoided.
    QTest::newRow("never the log") << "/logs/"
                                   << "/logs/x.bmp" << none << "/logs/x.bmp.bmp"
                                   << "/logs/x.bmp.png"
                                   << "/logs/x.bmp";
    QTest::newRow("nor its PNG") << "/logs/"
                                 << "/logs/pass.png" << none << "/logs/pass.bmp.bmp"
                                 << "/logs/pass.bmp.png"
                                 << "/logs/pass.png";
    // Two clashes in a row: a.png is a log, giving a.bmp.png, which is also a log, so the stem
    // grows to a.bmp.bmp; avoided holds the last refused name.
    QTest::newRow("nor another log of the open")
        << "/logs/"
        << "/logs/a.kss" << QStringList{"/logs/a.png", "/logs/a.bmp.png"} << "/logs/a.bmp.bmp.bmp"
        << "/logs/a.bmp.bmp.png"
        << "/logs/a.bmp.png";
    QTest::newRow("no log") << "/pics/"
                            << "" << none << ""
                            << ""
                            << "";
  }

  void picturePaths() {
    QFETCH(QString, folder);
    QFETCH(QString, log);
    QFETCH(QStringList, otherLogs);
    QFETCH(QString, picture);
    QFETCH(QString, png);
    QFETCH(QString, avoided);
    // The log on view is added to the open's list, so it is always among the names to avoid.
    const PictureNames names = PictureNamesFor(folder, log, otherLogs + QStringList{log});
    QCOMPARE(names.Bmp, picture);
    QCOMPARE(names.Png, png);
    QCOMPARE(names.Avoided, avoided);
  }

  // pass.bmp is the first log, so the candidate pass.bmp clashes and the picture becomes
  // pass.bmp.bmp converted to pass.bmp.png.
  void aSnapshotNeverReplacesALogOfTheOpen() {
    // Logs named like pictures, and the picture folder is theirs.
    const QString folder = dir_.filePath(QStringLiteral("logs-as-pictures")) + QLatin1Char('/');
    QDir().mkpath(folder);
    const QString png = WriteSimulatedLog(folder + QStringLiteral("pass.png"), 5);
    const QString bmp = WriteSimulatedLog(folder + QStringLiteral("pass.bmp"), 5);
    // The PNG log's bytes are read before the snapshot so they can be compared after it.
    QFile original(png);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    state_->SetImageFolder(folder);
    fixture_.Open(QStringList{bmp, png});

    window_->TakeSnapshot();
    QCOMPARE(window_->StatusLine()->text(), folder + QStringLiteral("pass.bmp.png converted and saved (not ") + folder +
                                                QStringLiteral("pass.bmp: a log of this open)"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), bytes);
    QVERIFY(QImage(folder + QStringLiteral("pass.bmp.png")).width() > 0);
    QVERIFY(QFile::exists(bmp));
  }

  // A picture name starting with a dash is handed over as an absolute path from the current
  // directory, so it cannot begin with '-'.
  void theConverterNeverTakesThePictureForASwitch() {
    const QStringList arguments = ConverterArguments(QStringLiteral("-out.bmp"));
    QCOMPARE(arguments.last(), QDir::current().absoluteFilePath(QStringLiteral("-out.bmp")));
    QVERIFY(!arguments.last().startsWith(QLatin1Char('-')));
  }

  // Clicking the button goes through the same route a user takes, not just TakeSnapshot.
  void snapshotWritesATransparentPngWithoutTheTwoButtons() {
    const QString pics = dir_.filePath(QStringLiteral("pics")) + QLatin1Char('/');
    QDir().mkpath(pics);
    state_->SetImageFolder(pics);
    OpenLog(QStringLiteral("pass.kss"));

    const QString statusBefore = window_->StatusLine()->text();
    QTest::mouseClick(window_->SnapshotButton(), Qt::LeftButton);
    QCOMPARE(window_->StatusLine()->text(), pics + QStringLiteral("pass.png converted and saved"));
    QVERIFY(!QFile::exists(pics + QStringLiteral("pass.bmp")));  // removed, as the converter's -D does
    QVERIFY(window_->BarsCheck()->isVisible());
    QVERIFY(window_->SnapshotButton()->isVisible());

    // The PNG must be palette based with at most 256 entries, and the window's background grey
    // with alpha 0 must be one of them, so the corner pixel is see-through while the middle is
    // drawn.
    const QImage png(pics + QStringLiteral("pass.png"));
    QCOMPARE(png.size(), window_->Client()->size());
    QCOMPARE(png.format(), QImage::Format_Indexed8);
    QVERIFY(png.colorCount() <= 256);
    QVERIFY(png.colorTable().contains(qRgba(240, 240, 240, 0)));
    QCOMPARE(qAlpha(png.pixel(2, 2)), 0);  // the background
    QVERIFY(qAlpha(png.pixel(png.width() / 2, png.height() / 2)) != 0);

    // What was copied is the window with "B" and "S" hidden and no focus
    // shown (hiding the focused "S" would pass the focus, and its ring, on).
    window_->StatusLine()->setText(statusBefore);
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    window_->BarsCheck()->hide();
    window_->SnapshotButton()->hide();
    QCOMPARE(window_->LastSnapshot(), window_->Client()->grab().toImage());
  }

  // With no log open there is no file name, so the message names only the folder.
  void aSnapshotThatCannotBeSavedSaysWhy() {
    state_->SetImageFolder(dir_.filePath(QStringLiteral("nowhere/")));
    window_->TakeSnapshot();
    QCOMPARE(window_->StatusLine()->text(), dir_.filePath(QStringLiteral("nowhere/")) +
                                                QStringLiteral(" could not be saved: no log file has been opened"));

    // With a log open the folder still does not exist, so writing the BMP fails; the buttons come
    // back and the failure goes to the status line, not to a dialog.
    OpenLog(QStringLiteral("pass.kss"));
    window_->TakeSnapshot();
    QVERIFY2(window_->StatusLine()->text().startsWith(
                 dir_.filePath(QStringLiteral("nowhere/pass.bmp could not be saved: "))),
             qPrintable(window_->StatusLine()->text()));
    QVERIFY(window_->BarsCheck()->isVisible());
    QVERIFY(window_->SnapshotButton()->isVisible());
    QVERIFY(fixture_.Dialogs->Messages.isEmpty());
  }

  // The result names the picture and says why; a failed save leaves an
  // earlier picture of that name whole.
  void savingAPictureSaysWhatStoodInTheWay() {
    // A red fill lets a later, partial overwrite show up as a change at pixel (0, 0).
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString good = dir_.filePath(QStringLiteral("saved.bmp"));
    QVERIFY(SaveImage(picture, good, "BMP").Ok());
    QCOMPARE(QImage(good).pixelColor(0, 0), QColor(Qt::red));

    const QString missing = dir_.filePath(QStringLiteral("nowhere/saved.bmp"));
    const Problem noFolder = SaveImage(picture, missing, "BMP");
    QVERIFY(!noFolder.Ok());
    QCOMPARE(QString::fromStdString(noFolder.Subject), missing);
    QVERIFY(QString::fromStdString(Describe(noFolder)).startsWith(missing + QStringLiteral(" could not be saved: ")));

    // An unknown format fails in encoding; the check at the end shows the earlier file of the same
    // name was not touched.
    const Problem unencoded = SaveImage(picture, good, "NO-SUCH-FORMAT");
    QCOMPARE(QString::fromStdString(Describe(unencoded)),
             good + QStringLiteral(" could not be saved: the picture could not be encoded"));
    QCOMPARE(QImage(good).pixelColor(0, 0), QColor(Qt::red));
  }

  // The fake converter prints each argument on its own line, so a path split into several
  // arguments would show as several lines.
  void theConverterGetsThePathAsOneArgumentAndNoShell() {
    const QString record = dir_.filePath(QStringLiteral("args.txt"));
    // Written aside and renamed, so the test never reads half a file.
    WriteConverter("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(record) +
                   ".part' && /bin/mv '" + QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    // The folder name holds a space, a semicolon, command substitution and backticks; passed
    // through a shell, the path would be split or a file named pwned would be made in the current
    // directory.
    const QString pics = dir_.filePath(QStringLiteral("pics dir; $(touch pwned) `x`")) + QLatin1Char('/');
    QDir().mkpath(pics);
    state_->SetImageFolder(pics);
    OpenLog(QStringLiteral("pass.kss"));

    window_->TakeSnapshot();
    QCOMPARE(window_->StatusLine()->text(), pics + QStringLiteral("pass.png converted and saved"));
    // QTRY_VERIFY runs the event loop and retries until the record appears or the default timeout
    // ends.
    QTRY_VERIFY(QFile::exists(record));
    QFile args(record);
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, ConverterArguments(pics + QStringLiteral("pass.bmp")));
    // This converter deletes nothing, so the BMP left behind shows the picture was written before
    // it ran.
    QVERIFY(QFile::exists(pics + QStringLiteral("pass.bmp")));
    QVERIFY(!QFile::exists(QStringLiteral("pwned")));
  }

  // The script names an interpreter that does not exist, so the converter cannot start; the user
  // is told by a dialog and the BMP stays as the result.
  void aConverterThatCannotStartKeepsTheBmp() {
    WriteConverter("#!/nonexistent/interpreter\n");
    const QString pics = dir_.filePath(QStringLiteral("pics2")) + QLatin1Char('/');
    QDir().mkpath(pics);
    state_->SetImageFolder(pics);
    OpenLog(QStringLiteral("pass.kss"));
    window_->TakeSnapshot();
    QCOMPARE(fixture_.Dialogs->Messages, QStringList{QStringLiteral("Error: nconvert.exe not found")});
    QCOMPARE(window_->StatusLine()->text(), pics + QStringLiteral("pass.bmp saved"));
    QVERIFY(QFile::exists(pics + QStringLiteral("pass.bmp")));
  }

  // Without conf.ini the program folder itself is the picture folder and the snapshot button
  // shows.
  void startUpSettingsChooseTheFolderAndTheButton() {
    const QString folder = dir_.filePath(QStringLiteral("program")) + QLatin1Char('/');
    QDir().mkpath(folder);
    ApplyStartupSettings(folder, *state_, *window_);  // no conf.ini
    QCOMPARE(state_->ImageFolder(), folder);
    QVERIFY(window_->SnapshotButton()->isVisible());

    QFile conf(folder + QStringLiteral("conf.ini"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The comment line is skipped, spaces around '=' are trimmed while those inside the value
    // stay, and the two keys are accepted in different cases.
    conf.write("# pictures for the web site\nimage_path = /srv/Web Pics/\nSCREENSHOT=NO\n");
    conf.close();
    ApplyStartupSettings(folder, *state_, *window_);
    QCOMPARE(state_->ImageFolder(), QStringLiteral("/srv/Web Pics/"));
    QVERIFY(!window_->SnapshotButton()->isVisible());
  }

  // A second trigger must reuse the open About window, which has no parent and so stands as its
  // own top-level window.
  void infoShowsOneAboutWindowAndLoadsItAnewAfterClosing() {
    window_->InfoAction()->trigger();
    QPointer<AboutWindow> first = window_->About();
    QVERIFY(first);
    window_->InfoAction()->trigger();
    QCOMPARE(window_->About(), first.data());
    QVERIFY(first->isVisible());
    QVERIFY(first->parent() == nullptr);
    QCOMPARE(first->windowTitle(), QStringLiteral("Info"));
    QCOMPARE(first->VersionLabel()->text(), QStringLiteral("Version 0.1    (21 Feb 2018)"));
    const QString disclaimer = first->DisclaimerLabel()->text();
    // The disclaimer text is checked for its exact length and for being all upper case.
    QCOMPARE(disclaimer.size(), 485);
    QCOMPARE(disclaimer, disclaimer.toUpper());

    first->close();
    // The window object is deleted after closing; QTRY_VERIFY runs the event loop until the
    // QPointer sees it gone.
    QTRY_VERIFY(first.isNull());  // unloaded
    window_->InfoAction()->trigger();
    QVERIFY(window_->About() != nullptr);
    QCOMPARE(window_->About()->VersionLabel()->text(), QStringLiteral("Version 0.1    (21 Feb 2018)"));
    // The main window stays usable meanwhile.
    window_->SelectChannel(5);
    QCOMPARE(window_->ChartFrame()->title(), QStringLiteral("Free Mem"));
    window_->About()->close();
  }
};

}  // namespace kw::ui

// QTEST_MAIN builds the application and runs the slots; the moc include is needed because the
// Q_OBJECT class lives in this source file.
QTEST_MAIN(kw::ui::SnapshotAboutTest)
#include "snapshot_about_test.moc"
