#pragma once
// The mission archive: every beacon from every station in one database.
//
// A beacon is stored once, keyed by its 205 frame bytes, with its decoded
// channels as columns beside them; every reception of it is kept (station,
// reception time, source log, byte offset). Frames that are not beacons are
// kept with their receptions too. The same code runs over SQLite and
// PostgreSQL (sql_connection.h); the tables are described in README.md.
//
// Archive opens one and is the way in; the work is in one header each:
// where an archive lives (archive_location.h), its tables (schema.h), the
// import (import_session.h), the selection (beacon_query.h), reading back
// (archive_reading.h) and the counts (archive_stats.h).
//
// Every function throws ArchiveError (archive_error.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive_location.h"
#include "archive_reading.h"
#include "archive_stats.h"
#include "beacon_query.h"
#include "import_session.h"
#include "sql_connection.h"
#include "station_call.h"

namespace kw::archive {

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
  // The same for frames that stations posted one by one
  // (ImportSession::ImportPosted): no logs, no station of its own.
  std::unique_ptr<ImportSession> BeginImport();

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
  Archive(std::unique_ptr<SqlConnection> db, std::string name, std::chrono::milliseconds lockWait, bool present);
  friend class ImportSession;

  std::unique_ptr<SqlConnection> db_;
  std::string name_;
  std::chrono::milliseconds lockWait_;
  bool schemaPresent_;
  // Ids of stations and source logs that committed imports made or found
  // ("table\nvalue"): rows that never change once committed, so posted
  // frames need not look them up again.
  std::map<std::string, std::int64_t, std::less<>> knownIds_;
};

}  // namespace kw::archive
