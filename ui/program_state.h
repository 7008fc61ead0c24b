#pragma once
// Everything the window keeps while the program runs, and the one way in to
// the decoding core: the session with its records and lists, the chosen log
// files, the file being read, the selected channel and the user's number
// format. The window owns one of these and asks it; nothing else in ui/
// talks to the core.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>

#include "archive_records.h"
#include "csv_writer.h"
#include "local_path.h"
#include "output_set.h"
#include "telemetry_session.h"
#include "tlm_writer.h"
#include "value_format.h"

namespace kw::ui {

// Single-byte texts of the core (beacon text, reception time, addresses).
QString FromBytes(std::string_view bytes);

class ProgramState {
 public:
  explicit ProgramState(FormatOptions format) : format_(std::move(format)) {}

  TelemetrySession& Session() { return session_; }
  const TelemetrySession& Session() const { return session_; }
  // The records on view: those of the last open, or an archive's range.
  std::int32_t RecordCount() const;
  // Record `number`: slot `number` of the store (0 to 1000), or record
  // 1 to RecordCount() of the archive's range, valid until the next call.
  const TelemetryRecord& Record(int number) const;

  // An archive's range on view instead of the records of the last open;
  // null while a log open is on view. `file` names the exports and
  // snapshots as a log's path does. The HEX export reads the frames that
  // are not beacons from the archive (`location`, `query`) when it writes.
  const archive::ArchiveRecords* ArchiveView() const { return archive_.get(); }
  void ShowArchive(archive::ArchiveRecords records, const QString& file, archive::ArchiveLocation location = {},
                   archive::BeaconQuery query = {});
  void CloseArchive();

  // The chosen log files, kept in ascending order of their paths (letter
  // case aside, as a sorted list box keeps them).
  const QStringList& InputFileList() const { return inputFiles_; }
  void SetInputFileList(QStringList paths);

  const QString& CurrentFile() const { return currentFile_; }
  void SetCurrentFile(const QString& path) { currentFile_ = path; }

  int SelectedChannel() const { return selectedChannel_; }
  void SetSelectedChannel(int channel) { selectedChannel_ = channel; }

  const FormatOptions& Format() const { return format_; }

  // Put in front of a snapshot's file name as it is: a folder ends in "/".
  const QString& ImageFolder() const { return imageFolder_; }
  void SetImageFolder(const QString& folder) { imageFolder_ = folder; }

  // The exports, named after the current file and made from the records as
  // the command-line decoder makes them; each returns its status text. None
  // ever replaces a log of the open (it takes another name and says so). The
  // sheet is of record `recordOnView`, or has no values when no record is
  // stored.
  QString WriteCsv() const;
  QString WriteTlm(int recordOnView) const;
  QString WriteHex() const;

  // "Exit" was chosen; an open under way reads no further file.
  bool ExitRequested() const { return exitRequested_; }
  void RequestExit() { exitRequested_ = true; }

 private:
  TelemetrySession session_;
  FormatOptions format_;
  QStringList inputFiles_;
  QString currentFile_;
  QString imageFolder_;
  int selectedChannel_ = 0;
  bool exitRequested_ = false;
  std::unique_ptr<archive::ArchiveRecords> archive_;
  archive::ArchiveLocation archiveLocation_;
  archive::BeaconQuery archiveQuery_;
  mutable TelemetryRecord archiveRecord_;
  mutable std::int64_t archiveRecordNumber_ = 0;

  template <typename Write>
  QString ExportBeside(OutputRole role, Write write) const;
};

}  // namespace kw::ui
