// Channel limits in the window: the marks on the value boxes, the bounds on
// the chart, the alarms list and its acknowledgement, a limits file that is
// refused, the file remembered and named at launch, and a window without
// limits that looks exactly as it did before it had them.
//
// The log is the simulator's with anomalies: the battery ("Thres 1 Batt",
// the channel a fresh window charts) sags below 3.65 V at record 72
// (yellow), below 3.55 V at record 75 (red), is back above 3.65 V at
// record 101, and the satellite reboots at record 111.

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>

#include "alarms_window.h"
#include "channel_panel.h"
#include "history_chart.h"
#include "window_fixture.h"
#include "window_program.h"

namespace kw::ui {
namespace {

constexpr int kBattery = 22;  // "Thres 1 Batt"
constexpr int kBootCounts = 2;
const QColor kRed(210, 0, 0);
const QColor kYellow(240, 180, 0);
const QColor kLightYellow(255, 255, 192);

const char* const kLimits =
    "# the battery, and reboots\n"
    "[channel.\"Thres 1 Batt\"]\n"
    "red_low = 3.55\n"
    "yellow_low = 3.65\n"
    "yellow_high = 4.18\n"
    "red_high = 4.25\n"
    "[rules]\n"
    "reboot = true\n";

QString WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

int CountPixels(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

// Pixels of one row of the chart near `colour`: a line drawn there.
int CountRow(const QImage& image, int y, const QColor& colour) {
  int count = 0;
  for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  return count;
}

}  // namespace

class WindowLimitsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowFixture fixture_;
  QString log_;
  QString limits_;

  MainWindow& Window() { return *fixture_.Window; }

  void ShowRecord(int number) {
    Window().RecordBar()->setValue(number);
    QCoreApplication::processEvents();
  }

  // The client area, its status line emptied: that line says what was done
  // last (a load, an export), with limits or without.
  QImage Picture() {
    Window().StatusLine()->setText(QString());
    QCoreApplication::processEvents();
    return Window().Client()->grab().toImage();
  }

  QTableWidget& Table() { return *Window().Alarms()->Table(); }
  QString Cell(int row, AlarmColumn column) { return Table().item(row, static_cast<int>(column))->text(); }
  int RowOf(int channel) {
    const QString caption = QString::fromLatin1(Channel(channel).Caption.data());
    for (int row = 0; row < Table().rowCount(); ++row) {
      if (Cell(row, AlarmColumn::Channel) == caption) return row;
    }
    return -1;
  }

 private slots:
  void initTestCase() {
    // The remembered limits file goes to a settings file of the test's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("kittiwake-window-limits-test"));
    QSettings().clear();
    log_ = WriteSimulatedLog(dir_.filePath(QStringLiteral("troubled.kss")), 200, 1, true);
    limits_ = WriteText(dir_.filePath(QStringLiteral("limits.toml")), kLimits);
  }

  void init() {
    fixture_.Start();
    fixture_.Open(QStringList{log_});
    QCOMPARE(fixture_.State->RecordCount(), 200);
  }

  void cleanup() {
    fixture_.Stop();
    QSettings().clear();
  }

  // Loaded and unloaded again, the window is the picture it was, pixel for
  // pixel: marks, margins and chart lines all gone.
  void withoutLimitsTheWindowIsAsBefore() {
    ShowRecord(80);
    const QImage before = Picture();
    QVERIFY(Window().LoadLimits(limits_).isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(Picture() != before);
    Window().UnloadLimitsAction()->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(Picture(), before);
    QCOMPARE(Window().Alarms()->Table()->rowCount(), 0);
    QVERIFY(!QSettings().contains(QString::fromLatin1(kLimitsFileSetting)));
  }

  // The mark is what is drawn: the colour, a letter of another colour in it
  // (for those who do not tell red from yellow), and the panel's background
  // left alone, light yellow for the selected channel and white otherwise.
  void valueBoxShowsTheStateOfTheRecordOnView_data() {
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QColor>("mark");  // invalid: none
    QTest::addColumn<QColor>("letter");
    QTest::newRow("nominal") << 1 << kBattery << QColor() << QColor();
    QTest::newRow("yellow, selected") << 73 << kBattery << kYellow << QColor(Qt::black);
    QTest::newRow("red, selected") << 80 << kBattery << kRed << QColor(Qt::white);
    QTest::newRow("red, not selected") << 80 << 0 << kRed << QColor(Qt::white);
  }

  void valueBoxShowsTheStateOfTheRecordOnView() {
    QFETCH(int, record);
    QFETCH(int, selected);
    QFETCH(QColor, mark);
    QFETCH(QColor, letter);
    QVERIFY(Window().LoadLimits(limits_).isEmpty());
    Window().SelectChannel(selected);
    ShowRecord(record);
    const QImage box = Window().Channels().Value(kBattery)->grab().toImage();
    const QColor background = selected == kBattery ? kLightYellow : QColor(Qt::white);
    QVERIFY2(CountPixels(box, background) > box.width() * box.height() / 3, "the background is the panel's");
    for (const QColor& colour : {kRed, kYellow}) {
      const int drawn = CountPixels(box, colour);
      QVERIFY2(colour == mark ? drawn > 2 * box.height() : drawn == 0, qPrintable(colour.name()));
    }
    if (letter.isValid()) {
      // The letter inside the strip at the right end.
      const QImage strip = box.copy(box.width() - 10, 2, 9, box.height() - 4);
      QVERIFY(CountPixels(strip, letter) > 3);
    }
    // Another box, within its bounds or without any, has no mark.
    const QImage other = Window().Channels().Value(kBootCounts)->grab().toImage();
    QCOMPARE(CountPixels(other, kRed) + CountPixels(other, kYellow), 0);
  }

  // Lines across the plot at the bounds, at the y of their values; none
  // without limits.
  void chartDrawsTheBoundsInForce() {
    ShowRecord(80);
    HistoryChart& chart = *Window().Chart();
    const auto picture = [&] { return chart.viewport()->grab().toImage(); };
    const auto yOf = [&](double value) {
      const auto* axis = qobject_cast<QValueAxis*>(chart.chart()->axes(Qt::Vertical).first());
      const QRectF plot = chart.chart()->plotArea();
      return static_cast<int>(
          std::round(plot.bottom() - (value - axis->min()) * plot.height() / (axis->max() - axis->min())));
    };
    const QImage without = picture();
    QVERIFY(Window().LoadLimits(limits_).isEmpty());
    for (const bool bars : {true, false}) {
      if (Window().BarsCheck()->isChecked() != bars) Window().BarsCheck()->click();
      QCoreApplication::processEvents();
      const QImage with = picture();
      const int wide = static_cast<int>(chart.chart()->plotArea().width()) / 2;
      for (const auto& [value, colour] : {std::pair{3.55, kRed}, {3.65, kYellow}, {4.18, kYellow}, {4.25, kRed}}) {
        QVERIFY2(CountRow(with, yOf(value), colour) > wide, qPrintable(QString::number(value)));
        QCOMPARE(CountRow(without, yOf(value), colour), 0);
      }
    }
  }

  // One row per channel or rule, with what an operator needs; acknowledged
  // rows are greyed and stay while their channel is out, and go once it is
  // back inside its bounds.
  void alarmsListsAndAcknowledges() {
    // The first 90 records end with the battery still red.
    const QString shorter = WriteSimulatedLog(dir_.filePath(QStringLiteral("red.kss")), 90, 1, true);
    fixture_.Open(QStringList{shorter});
    QVERIFY(Window().LoadLimits(limits_).isEmpty());
    Window().AlarmsAction()->trigger();
    QCOMPARE(Table().rowCount(), 1);
    QCOMPARE(Cell(0, AlarmColumn::Channel), QStringLiteral("Thres 1 Batt"));
    QCOMPARE(Cell(0, AlarmColumn::State), QStringLiteral("red-low"));
    QCOMPARE(Cell(0, AlarmColumn::Bound), QStringLiteral("3.55"));
    QCOMPARE(Cell(0, AlarmColumn::Set), QStringLiteral("default"));
    QCOMPARE(Cell(0, AlarmColumn::First), QStringLiteral("2024-03-01 03:01:08"));
    QCOMPARE(Cell(0, AlarmColumn::Last), QStringLiteral("2024-03-01 03:01:38"));
    QCOMPARE(Cell(0, AlarmColumn::Count), QStringLiteral("2"));
    QCOMPARE(Cell(0, AlarmColumn::Acknowledged), QStringLiteral("no"));
    const QColor open = Table().item(0, 0)->foreground().color();

    Table().selectRow(0);
    Window().Alarms()->AcknowledgeButton()->click();
    QCOMPARE(Table().rowCount(), 1);
    QCOMPARE(Cell(0, AlarmColumn::Acknowledged), QStringLiteral("yes"));
    QVERIFY(Table().item(0, 0)->foreground().color() != open);
    QCOMPARE(Table().item(0, 0)->foreground().color(), Table().item(0, 3)->foreground().color());

    // The whole log: the battery is back (cleared, still to be seen) and
    // the satellite rebooted.
    fixture_.Open(QStringList{log_});
    QCOMPARE(Table().rowCount(), 2);
    const int battery = RowOf(kBattery);
    const int reboot = RowOf(kBootCounts);
    QVERIFY(battery >= 0 && reboot >= 0);
    QCOMPARE(Cell(battery, AlarmColumn::State), QStringLiteral("cleared (was yellow-low)"));
    QCOMPARE(Cell(battery, AlarmColumn::Count), QStringLiteral("3"));
    QCOMPARE(Cell(reboot, AlarmColumn::State), QStringLiteral("reboot"));
    Window().Alarms()->AcknowledgeAllButton()->click();
    // The cleared one goes; the reboot stays, greyed, as a record of it.
    QCOMPARE(Table().rowCount(), 1);
    QCOMPARE(Cell(0, AlarmColumn::Channel), QStringLiteral("Boot Counts"));
    QCOMPARE(Cell(0, AlarmColumn::Acknowledged), QStringLiteral("yes"));
  }

  // Refused with the file, the line and the reason; the limits loaded
  // before stay in force.
  void badLimitsFileIsRefused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("said");
    QTest::newRow("red inside yellow") << QByteArray("\n[channel.\"Solar Volt\"]\nred_low = 3\nyellow_low = 2\n")
                                       << QStringLiteral("bad.toml:4:");
    QTest::newRow("unknown channel") << QByteArray("[channel.\"No Such\"]\nred_low = 1\n")
                                     << QStringLiteral("bad.toml:1:");
  }

  void badLimitsFileIsRefused() {
    QFETCH(QByteArray, text);
    QFETCH(QString, said);
    QVERIFY(Window().LoadLimits(limits_).isEmpty());
    ShowRecord(80);
    const QString bad = WriteText(dir_.filePath(QStringLiteral("bad.toml")), text);
    fixture_.Dialogs->LimitsAnswer = bad;
    Window().LoadLimitsAction()->trigger();
    QCOMPARE(fixture_.Dialogs->Messages.size(), 1);
    QVERIFY2(fixture_.Dialogs->Messages.front().contains(said), qPrintable(fixture_.Dialogs->Messages.front()));
    QCOMPARE(QString::fromStdString(Window().Limits().File()), limits_);
    QCOMPARE(Window().Channels().Value(kBattery)->Mark(), BoxMark::Red);
    QCOMPARE(QSettings().value(QString::fromLatin1(kLimitsFileSetting)).toString(), limits_);
  }

  // Remembered for the next start; a file named at launch is loaded in its
  // place and not remembered.
  void limitsFileIsRememberedAndNamedAtLaunch() {
    fixture_.Dialogs->LimitsAnswer = limits_;
    Window().LoadLimitsAction()->trigger();
    QVERIFY(Window().Limits().Loaded());
    fixture_.Stop();

    fixture_.Start();
    LoadLimitsAtLaunch(Window(), nullptr);
    QCOMPARE(QString::fromStdString(Window().Limits().File()), limits_);

    const QString other = WriteText(dir_.filePath(QStringLiteral("other.toml")), kLimits);
    WindowLaunch launch;
    launch.Limits = other.toStdString();
    LoadLimitsAtLaunch(Window(), &launch);
    QCOMPARE(QString::fromStdString(Window().Limits().File()), other);
    QCOMPARE(QSettings().value(QString::fromLatin1(kLimitsFileSetting)).toString(), limits_);

    // Refused at launch: said without a question that would hold up an
    // unattended start, and nothing loaded changes.
    launch.Limits = WriteText(dir_.filePath(QStringLiteral("broken.toml")), "persistence = 0\n").toStdString();
    LoadLimitsAtLaunch(Window(), &launch);
    QVERIFY(fixture_.Dialogs->Messages.isEmpty());
    QVERIFY2(Window().StatusLine()->text().contains(QStringLiteral("broken.toml:1:")),
             qPrintable(Window().StatusLine()->text()));
    QCOMPARE(QString::fromStdString(Window().Limits().File()), other);
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::WindowLimitsTest)
#include "window_limits_test.moc"
