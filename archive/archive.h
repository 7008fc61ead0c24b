#pragma once
// The mission archive: every beacon from every station in one database.
//
// A beacon is stored once, keyed by its 205 frame bytes, with its decoded
// channels as columns beside them; every reception of it is kept (station,
// reception time, source log, byte offset). Frames that are not beacons are
// kept with their receptions too. The same code runs over SQLite and
// PostgreSQL (sql_connection.h); the tables are described in README.md.
//
// Every function throws ArchiveError with a message that names what failed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_location.h"
#include "sql_connection.h"

namespace kw::archive {

inline constexpr std::chrono::milliseconds kDefaultLockWait{10'000};

// Which beacons a query selects. A beacon's time is its first reception
// (among the chosen stations' receptions, when stations are given); bounds
// are inclusive texts "YYYY-MM-DD hh:mm:ss", empty for none. With a bound,
// beacons of unknown time are left out.
struct BeaconQuery {
  std::string From;
  std::string To;
  std::vector<std::string> Stations;  // call signs; empty for all stations
};

// One beacon of a query's result, valid during the callback.
struct ArchivedBeacon {
  std::string_view RxTime;              // the first reception's time, as the station wrote it
  std::span<const std::uint8_t> Frame;  // the 205 bytes, command byte first
};

// One frame of a query's result, valid during the callback: a beacon or a
// frame that is not one (as the import keeps those).
struct ArchivedFrame {
  bool Beacon = false;
  std::string_view RxTime;  // the first reception's time, as the station wrote it
  // A beacon's 205 bytes, command byte first; another frame's bytes as they
  // stand in the log, escapes kept, and only the first Frame::kHeldRaw of a
  // longer one (then bytes.size() < rawLength).
  std::span<const std::uint8_t> Bytes;
  std::uint64_t RawLength = 0;  // the frame's full length in the log; 205 for a beacon
};

struct LogImportSummary {
  std::string Log;                // the log's file name
  std::uint64_t Beacons = 0;      // beacon frames in the log
  std::uint64_t NewBeacons = 0;   // of those, beacons the archive did not have
  std::uint64_t OtherFrames = 0;  // frames that are neither beacons nor time stamps
  std::uint64_t NewReceptions = 0;

  // "pass.kss: 300 beacons, 0 new, 300 already in the archive"
  std::string Line() const;
};

struct StationStats {
  std::string Call;
  std::int64_t Receptions = 0;
  std::int64_t Beacons = 0;   // distinct beacons it heard
  std::int64_t OnlyHere = 0;  // beacons no other station heard
};

struct ArchiveStats {
  std::int64_t Beacons = 0;
  std::int64_t Receptions = 0;
  std::int64_t OtherFrames = 0;  // receptions of frames that are not beacons
  std::int64_t Stations = 0;
  std::string FirstReception;  // earliest and latest known reception time, empty when none
  std::string LastReception;
  std::vector<StationStats> PerStation;  // by call sign
};

class FrameMerge;
class ImportSession;

class Archive {
 public:
  enum class Access {
    Read,    // the archive must exist
    Import,  // created when missing
  };

  // `lockWait`: how long to wait for another import before giving up.
  static std::unique_ptr<Archive> Open(const ArchiveLocation& location, Access access,
                                       std::chrono::milliseconds lockWait = kDefaultLockWait);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string& Name() const { return name_; }

  // One transaction for everything imported through the session: nothing is
  // kept unless it is committed. Waits up to the lock wait for another
  // import to end. `station` is the receiving station's call sign.
  std::unique_ptr<ImportSession> BeginImport(std::string_view station);

  // The selected beacons, in order of first reception (then of import).
  void ForEachBeacon(const BeaconQuery& query, const std::function<void(const ArchivedBeacon&)>& visit);
  std::int64_t CountBeacons(const BeaconQuery& query);

  // The selected frames, beacons and others, each once, in order of first
  // reception; at the same time in the order the archive first received
  // them (the lowest reception row), which among beacons is ForEachBeacon's
  // order. Other frames are selected as beacons are: by their first
  // reception among the chosen stations' receptions. Reads in a read-only
  // transaction of its own, so not while an import session is open on this
  // archive. The database sorts the other frames with their bytes (they are
  // few in a mission's logs); the beacons stream in the order of an index.
  void ForEachFrame(const BeaconQuery& query, const std::function<void(const ArchivedFrame&)>& visit);

  ArchiveStats Stats();

  // Call signs as the archive keeps them, in order.
  std::vector<std::string> Stations();

  SqlConnection& Connection() { return *db_; }

 private:
  Archive(std::unique_ptr<SqlConnection> db, std::string name, std::chrono::milliseconds lockWait, bool created);
  friend class ImportSession;

  std::unique_ptr<SqlConnection> db_;
  std::string name_;
  std::chrono::milliseconds lockWait_;
  bool schemaPresent_;
};

// Imports logs inside one transaction. Destroying the session without
// Commit() rolls back: the archive stays as it was.
class ImportSession {
 public:
  ~ImportSession();
  ImportSession(const ImportSession&) = delete;
  ImportSession& operator=(const ImportSession&) = delete;

  // Reads the log with the program's reader and decoder. The reception
  // time starts afresh for every log, so a log imports the same alone as in
  // company. Throws ArchiveError (ErrorKind::Unreadable) when the log cannot
  // be read; the session must then be abandoned.
  LogImportSummary ImportLog(const std::filesystem::path& log);
  void Commit();

 private:
  friend class Archive;
  ImportSession(Archive& archive, std::string station);
  class Batch;

  Archive& archive_;
  std::string station_;
  std::int64_t stationId_ = 0;
  std::unique_ptr<FrameMerge> merge_;
  bool open_ = true;
};

// The beacon table's frame_key: XXH3 (64 bits) of the frame's bytes, as a
// signed integer. Part of the stored format.
std::int64_t FrameKey(std::span<const std::uint8_t> frame);

// The call sign as the archive keeps it: ASCII letters in upper case.
// Throws ArchiveError for an empty text or one with control characters.
std::string NormalizeStation(std::string_view call);

// "YYYY-MM-DD[ hh[:mm[:ss]]]" (or "T" for the blank) as a full inclusive
// bound: a lower bound is filled with the earliest time it stands for, an
// upper bound with the latest ("2026-03-01" as upper bound gives
// "2026-03-01 23:59:59"). Returns an empty string for a malformed text.
std::string TimeBound(std::string_view text, bool upper);

}  // namespace kw::archive
