// The window and kittiwake-decode write the same CSV, TLM and HEX bytes for
// the same logs: both make them from the channel table and the records, never
// from what a widget happens to show.

#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "window_fixture.h"

namespace kw::ui {

class ExportsMatchDecoderTest : public QObject {
  Q_OBJECT

 private:
  static QByteArray Slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  }

 private slots:
  void windowExportsEqualTheDecodersOutputs_data() {
    QTest::addColumn<char>("separator");
    QTest::addColumn<int>("record");
    QTest::newRow("point, record 1") << '.' << 1;
    QTest::newRow("comma, a middle record") << ',' << 7;
    QTest::newRow("point, the last record") << '.' << 63;
  }

  void windowExportsEqualTheDecodersOutputs() {
    QFETCH(char, separator);
    QFETCH(int, record);
    QTemporaryDir dir;
    // The golden log (escapes, bytes before the first FEND, a cut-off frame)
    // and a simulated one, read as one open.
    const QString a = dir.filePath(QStringLiteral("a.kss"));
    QVERIFY(QFile::copy(QStringLiteral(KW_FIXTURES "/golden.kss"), a));
    const QString b = WriteSimulatedLog(dir.filePath(QStringLiteral("b.kss")), 60, 3);

    WindowFixture fixture;
    FormatOptions format;
    format.DecimalSeparator = separator;
    fixture.Start(format);
    fixture.Open(QStringList{b, a});
    QCOMPARE(fixture.State->RecordCount(), 63);
    fixture.Window->RecordBar()->setValue(record);
    fixture.Window->CsvAction()->trigger();
    fixture.Window->TlmAction()->trigger();
    fixture.Window->HexAction()->trigger();
    fixture.Stop();

    QStringList arguments{QStringLiteral("--quiet"),
                          QStringLiteral("--csv"),
                          dir.filePath(QStringLiteral("cli.csv")),
                          QStringLiteral("--tlm"),
                          dir.filePath(QStringLiteral("cli.tlm")),
                          QStringLiteral("--hex"),
                          dir.filePath(QStringLiteral("cli.hex")),
                          QStringLiteral("--record"),
                          QString::number(record)};
    if (separator == ',') {
      arguments << QStringLiteral("--decimal-comma");
    }
    arguments << a << b;
    QProcess decoder;
    decoder.start(QStringLiteral(KW_DECODE), arguments);
    QVERIFY(decoder.waitForFinished(60000));
    QCOMPARE(decoder.exitCode(), 0);

    for (const char* extension : {"csv", "tlm", "hex"}) {
      const QByteArray window = Slurp(dir.filePath(QStringLiteral("b.") + QLatin1String(extension)));
      const QByteArray cli = Slurp(dir.filePath(QStringLiteral("cli.") + QLatin1String(extension)));
      QVERIFY2(window.size() > 100, extension);
      QVERIFY2(window == cli, extension);
    }
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::ExportsMatchDecoderTest)
#include "exports_match_decoder_test.moc"
