#pragma once
// The archive's tables: how they are made, and how an archive is told from
// a database of something else. Written once for both databases: the few
// column types they spell differently come from the connection.

#include <string>
#include <string_view>

#include "sql_connection.h"

namespace kw::archive {

// What archive_info says about this program's archives.
inline constexpr std::string_view kFormatName = "kittiwake-archive";
inline constexpr int kSchemaVersion = 1;

// The frame's 64-bit hash finds a beacon; the import compares the bytes. A
// large import drops it while it adds beacons and makes it anew at the end.
inline constexpr std::string_view kBeaconKeyIndex = "CREATE INDEX beacon_by_key ON beacon (frame_key)";

// Whether the database holds one of this program's archives (true) or
// nothing that stands in the way of one (false). Throws ArchiveError
// (ErrorKind::NotArchive), naming the database as `name`, for a database of
// something else, a damaged file or an archive of another format, and
// (ErrorKind::Denied) for an archive on a server whose role lacks a
// privilege the work needs.
bool FindArchive(SqlConnection& db, const std::string& name, Workload work);

// Makes the tables of an empty archive and fills in archive_info and the
// channel table, inside the caller's writing transaction.
void CreateArchive(SqlConnection& db);

// Fills in the connection's spelling of the column types: {ID} an integer
// primary key given out by the database, {BLOB} bytes, {REAL} a double,
// {TIME} text compared byte by byte.
std::string WithTypes(std::string_view sql, const SqlConnection& db);

}  // namespace kw::archive
