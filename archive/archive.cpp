/*
 * Opens an archive over SQLite or PostgreSQL and passes the reading calls to free functions on its
 * one connection. Open connects, checks whether the archive's tables are there for the workload,
 * refuses a missing archive for reading, tunes the connection, and builds the Archive with the
 * presence flag. Import sessions read that flag, the connection and the lock wait through
 * friendship.
 */
#include "archive.h"

#include "postgres_connection.h"
#include "schema.h"
#include "sqlite_connection.h"

namespace kw::archive {
namespace {

std::unique_ptr<SqlConnection> Connect(const ArchiveLocation& location, Archive::Access access,
                                       std::chrono::milliseconds lockWait) {
  if (location.Kind == ArchiveLocation::Database::Postgres) {
    return ConnectPostgres(location.Target, location.Display, lockWait);
  }
  // Only Read opens the SQLite file read-only; Import opens it read-write so that it can be
  // written.
  return OpenSqlite(location.Target, access == Archive::Access::Read ? OpenMode::ReadOnly : OpenMode::ReadWrite,
                    lockWait);
}

}  // namespace

std::unique_ptr<Archive> Archive::Open(const ArchiveLocation& location, Access access,
                                       std::chrono::milliseconds lockWait) {
  auto db = Connect(location, access, lockWait);
  const Workload work = access == Access::Import ? Workload::Importing : Workload::Reading;
  const bool present = FindArchive(*db, location.Display, work);
  // For Import a missing archive is no error: it opens with present false, and the import session
  // makes the tables.
  if (!present && access == Access::Read) {
    throw ArchiveError(ErrorKind::NotArchive, Problem::Said(location.Display, Action::None, "holds no archive"));
  }
  db->Tune(work);
  // The constructor is private, so Open is the only way to build an Archive, after the presence
  // check.
  return std::unique_ptr<Archive>(new Archive(std::move(db), location.Display, lockWait, present));
}

Archive::Archive(std::unique_ptr<SqlConnection> db, std::string name, std::chrono::milliseconds lockWait, bool present)
    : db_(std::move(db)), name_(std::move(name)), lockWait_(lockWait), schemaPresent_(present) {}

Archive::~Archive() = default;

std::unique_ptr<ImportSession> Archive::BeginImport(std::string_view station) {
  // The call sign is normalized before the session looks up or makes its station row.
  return std::unique_ptr<ImportSession>(new ImportSession(*this, NormalizeStation(station)));
}

std::unique_ptr<ImportSession> Archive::BeginImport() {
  return std::unique_ptr<ImportSession>(new ImportSession(*this, std::string()));
}

void Archive::ForEachBeacon(const BeaconQuery& query, const std::function<void(const ArchivedBeacon&)>& visit) {
  archive::ForEachBeacon(*db_, query, visit);
}

std::int64_t Archive::CountBeacons(const BeaconQuery& query) { return archive::CountBeacons(*db_, query); }

void Archive::ForEachFrame(const BeaconQuery& query, const std::function<void(const ArchivedFrame&)>& visit) {
  archive::ForEachFrame(*db_, query, visit);
}

ArchiveStats Archive::Stats() { return CountArchive(*db_); }

std::vector<std::string> Archive::Stations() { return ArchivedStations(*db_); }

}  // namespace kw::archive
