#pragma once
// The archive's tables, written once for both databases: the few words that
// differ between them are filled in by dialect.

#include <string>
#include <vector>

#include "sql_connection.h"

namespace kw::archive {

// What archive_info says about this program's archives.
inline constexpr std::string_view kFormatName = "kittiwake-archive";
inline constexpr int kSchemaVersion = 1;

// The frame's 64-bit hash finds a beacon; the import compares the bytes. A
// large import drops it while it adds beacons and makes it anew at the end.
inline constexpr std::string_view kBeaconKeyIndex = "CREATE INDEX beacon_by_key ON beacon (frame_key)";

// The statements that create the tables, one per element.
std::vector<std::string> SchemaStatements(SqlDialect dialect);

// Fills in the dialect's words: {ID} an integer primary key given out by the
// database, {BLOB} bytes, {REAL} a double, {TIME} text compared byte by byte.
std::string ForDialect(std::string_view sql, SqlDialect dialect);

bool TableExists(SqlConnection& db, std::string_view table);

}  // namespace kw::archive
