#pragma once
// Everything the window keeps while the program runs, and the one way in to
// the decoding core: the session, the source of the records on view, the
// chosen log files, the file being read, the selected channel and the user's
// number format. The window owns one of these and asks it; nothing else in
// ui/ talks to the core but the record sources it holds.

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>

#include "archive_records.h"
#include "local_path.h"
#include "output_set.h"
#include "record_source.h"
#include "telemetry_session.h"
#include "value_format.h"

namespace kw::ui {

// Single-byte texts of the core (beacon text, reception time, addresses).
QString FromBytes(std::string_view bytes);

class ProgramState {
 public:
  explicit ProgramState(FormatOptions format);
  ~ProgramState();

  TelemetrySession& Session() { return session_; }
  const TelemetrySession& Session() const { return session_; }

  // Where the records on view come from: the last open of logs (at first),
  // live reception or an archive's range. Never null.
  RecordSource& Source() { return *source_; }
  const RecordSource& Source() const { return *source_; }
  void SetSource(std::unique_ptr<RecordSource> source);
  // The records on view.
  std::int32_t RecordCount() const { return source_->Count(); }
  // Record `number` of the source, valid until the next call.
  const TelemetryRecord& Record(int number) const { return source_->Record(number); }
  // The archive's range on view, or null.
  const archive::ArchiveRecords* ArchiveView() const;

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
  // the command-line programs make them; each returns its status text. None
  // ever replaces a file of the open (it takes another name and says so).
  // The sheet is of record `recordOnView`, or has no values when there are
  // no records.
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
  std::unique_ptr<RecordSource> source_;

  template <typename Write>
  QString ExportBeside(OutputRole role, Write write) const;
};

}  // namespace kw::ui
