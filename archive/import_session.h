#pragma once
// Importing logs into the archive: one writing transaction for everything
// imported through a session.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transaction.h"

namespace kw::archive {

class Archive;
class FrameMerge;

struct LogImportSummary {
  std::string Log;                // the log's file name
  std::uint64_t Beacons = 0;      // beacon frames in the log
  std::uint64_t NewBeacons = 0;   // of those, beacons the archive did not have
  std::uint64_t OtherFrames = 0;  // frames that are neither beacons nor time stamps
  std::uint64_t NewReceptions = 0;
  // What the reader passed over but is worth telling (ReadResult's
  // Problems), and the count of all lines that were not frame lines.
  std::vector<std::string> Problems;
  std::uint64_t BadLines = 0;

  // "pass.kss: 300 beacons, 0 new, 300 already in the archive"
  std::string Line() const;
};

// A frame that a station received and sent on its own, not in a log (a
// post to the mission server's inbox).
struct PostedFrame {
  std::string Station;              // the call sign as the archive keeps it (NormalizeStation)
  std::string RxTime;               // as stored: "YYYY-MM-DD hh:mm:ss" UTC
  std::vector<std::uint8_t> Frame;  // as the TNC gave it: KISS command byte first, not escaped
};

// Imports logs inside one transaction (Archive::BeginImport). Destroying
// the session without Commit() rolls back: the archive stays as it was.
class ImportSession {
 public:
  ~ImportSession();
  ImportSession(const ImportSession&) = delete;
  ImportSession& operator=(const ImportSession&) = delete;

  // Reads the log with the program's reader and decoder. The reception
  // time starts afresh for every log, so a log imports the same alone as in
  // company. Throws ArchiveError (ErrorKind::Unreadable) when the log cannot
  // be read, ErrorKind::Locked when another connection kept the archive
  // past the lock wait; the session must then be abandoned. Neither may
  // follow Commit().
  // `name`: the log's name as the archive keeps it, when not the file's own
  // (an upload kept in a temporary file).
  LogImportSummary ImportLog(const std::filesystem::path& log, std::string_view name = {});
  // Frames of any stations, each with its own time, merged as the same
  // frames in a log of each station named `source` would be: a frame
  // already received by that station at that time adds nothing. The
  // summary counts them all. Throws as ImportLog does.
  LogImportSummary ImportPosted(std::string_view source, std::span<const PostedFrame> frames);
  void Commit();

 private:
  friend class Archive;
  ImportSession(Archive& archive, std::string station);
  void CheckOpen() const;
  LogImportSummary Read(const std::filesystem::path& log, std::string_view name);
  ArchiveError Reworded(const ArchiveError& error) const;
  std::int64_t KnownId(std::string_view table, std::string_view value);
  class Batch;

  Archive& archive_;
  std::string station_;
  std::int64_t stationId_ = 0;  // 0: a session of posted frames only
  // Declared before the merge, so that the merge's statements are gone
  // before the transaction rolls back.
  std::optional<Transaction> transaction_;
  std::unique_ptr<FrameMerge> merge_;
  // Ids found or made in this transaction: known for good once committed.
  std::map<std::string, std::int64_t, std::less<>> newIds_;
};

// The beacon table's frame_key: XXH3 (64 bits) of the frame's bytes, as a
// signed integer. Part of the stored format.
std::int64_t FrameKey(std::span<const std::uint8_t> frame);

}  // namespace kw::archive
