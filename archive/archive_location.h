#pragma once
// Where an archive lives, as the user names it with --db: a file path or
// "sqlite:PATH" for SQLite, "postgresql://..." (or "postgres://...") for a
// PostgreSQL server.

#include <string>
#include <string_view>

namespace kw::archive {

inline constexpr std::string_view kDefaultArchive = "kittiwake-archive.sqlite";

struct ArchiveLocation {
  enum class Database { Sqlite, Postgres };
  Database Kind = Database::Sqlite;
  std::string Target;   // the file path, or the URI as given
  std::string Display;  // what messages call it: the path, or the URI without its password
};

// Throws ArchiveError for an empty text, "sqlite:" without a path, or a URL
// of another kind of database.
ArchiveLocation ParseArchiveLocation(std::string_view text);

// The URI with the password left out, from the user part ("user:secret@")
// and from a "password=" parameter alike.
std::string WithoutPassword(std::string_view uri);

}  // namespace kw::archive
