#pragma once
// The query layer over libpq, PostgreSQL's C API.

#include <chrono>
#include <memory>
#include <string>

#include "sql_connection.h"

namespace kw::archive {

// Connects with a libpq connection URI ("postgresql://..."). `displayName`
// is what messages call the database: the URI without its password.
// `lockWait`: how long a writing transaction waits for another writer; 0
// gives up at once.
std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri, const std::string& displayName,
                                               std::chrono::milliseconds lockWait = kDefaultLockWait);

// "?" placeholders as PostgreSQL's "$1", "$2", ...; quoted text and quoted
// names are left alone.
std::string NumberPlaceholders(std::string_view sql);

}  // namespace kw::archive
