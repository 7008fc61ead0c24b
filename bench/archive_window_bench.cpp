// How long a person waits for the window on an archive: opening a whole
// range (query, decoding every record, first paint), choosing a channel
// (chart rebuilt and repainted) and one scroll step; and the memory the
// window then holds. Run offscreen on an archive of a million beacons, as
// bench/archive_bench.sh does:
//   KW_BENCH_ARCHIVE=archive.sqlite QT_QPA_PLATFORM=offscreen build/bin/kw_archive_window_bench
// Without KW_BENCH_ARCHIVE it imports 100,000 simulated beacons first.

#include <QCoreApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "archive.h"
#include "archive_chart.h"
#include "window_fixture.h"

namespace kw::ui {
namespace {

// Peak resident memory of the process so far, in MiB.
long PeakMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return -1;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) {
      return line.mid(6).trimmed().split(' ').front().toLong() / 1024;
    }
  }
  return -1;
}

}  // namespace

class ArchiveWindowBench : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString archive_;
  WindowFixture fixture_;

 private slots:
  void initTestCase() {
    archive_ = qEnvironmentVariable("KW_BENCH_ARCHIVE");
    if (archive_.isEmpty()) {
      const QString log = WriteSimulatedLog(dir_.filePath(QStringLiteral("pass.kss")), 100000, 7);
      archive_ = dir_.filePath(QStringLiteral("archive.sqlite"));
      auto db = archive::Archive::Open(archive::ParseArchiveLocation(archive_.toStdString()),
                                       archive::Archive::Access::Import);
      auto import = db->BeginImport("BENCH");
      import->ImportLog(log.toStdString());
      import->Commit();
    }
    fixture_.Start();
    qInfo("peak memory before the open: %ld MiB", PeakMiB());
  }

  void openWholeRange() {
    QBENCHMARK_ONCE {
      QVERIFY(fixture_.Window->OpenArchiveRange({archive_, {}, {}}));
      // Layouts put off until the event loop (the beacon text list's) count.
      QCoreApplication::processEvents();
      fixture_.Window->repaint();
    }
  }

  void selectChannel() {
    int channel = 0;
    QBENCHMARK {
      channel = channel == 21 ? 22 : 21;
      fixture_.Window->SelectChannel(channel);
      fixture_.Window->ArchiveHistory()->repaint();
    }
  }

  void scrollStep() {
    QScrollBar* bar = fixture_.Window->RecordBar();
    QBENCHMARK {
      bar->setValue(bar->value() == 500 ? 501 : 500);
      QCoreApplication::processEvents();
    }
  }

  void cleanupTestCase() {
    qInfo("%d records on view; peak memory: %ld MiB", fixture_.State->RecordCount(), PeakMiB());
  }
};

}  // namespace kw::ui

QTEST_MAIN(kw::ui::ArchiveWindowBench)
#include "archive_window_bench.moc"
