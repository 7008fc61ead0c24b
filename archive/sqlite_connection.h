#pragma once
// The query layer over SQLite's C API.

#include <chrono>
#include <memory>
#include <string>

#include "sql_connection.h"

namespace kw::archive {

enum class OpenMode {
  ReadOnly,   // the file must exist
  ReadWrite,  // created when missing
};

// Opens the database file at `path`. `busyWait` is how long a statement
// waits for another connection's lock before it fails with
// ErrorKind::Locked. Errors name the file.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode mode, std::chrono::milliseconds busyWait);

}  // namespace kw::archive
