#pragma once
// The query layer: one small interface over the sqlite3 and libpq C APIs, so
// that the schema, the import and the queries are written once for both.
//
// SQL text is fixed in the program; values always travel as parameters
// ("?" placeholders, numbered from 1), never inside the text. The few places
// where the two databases differ ask Dialect().

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "archive_error.h"

namespace kw::archive {

enum class SqlDialect { Sqlite, Postgres };

// A prepared statement. Bind parameters, then either Execute() (no rows) or
// call Next() until it returns false; Reset() makes it ready to run again.
// Column accessors take 0-based indices and are valid until the next Next().
// Bound text and bytes are not copied: they must stay valid until the
// statement has run.
class SqlStatement {
 public:
  virtual ~SqlStatement() = default;

  virtual void BindNull(int index) = 0;
  virtual void BindInt(int index, std::int64_t value) = 0;
  virtual void BindDouble(int index, double value) = 0;
  // Text must be UTF-8 (PostgreSQL refuses anything else).
  virtual void BindText(int index, std::string_view value) = 0;
  virtual void BindBlob(int index, std::span<const std::uint8_t> value) = 0;
  // A BIGINT[] for "= ANY(?)". PostgreSQL only: SQLite has no arrays.
  virtual void BindIntArray(int index, std::span<const std::int64_t> values) = 0;

  // Runs the statement; returns the number of rows it inserted, changed or
  // deleted.
  virtual std::int64_t Execute() = 0;
  // Runs the statement on the first call, then steps through its rows.
  virtual bool Next() = 0;
  virtual void Reset() = 0;

  virtual bool IsNull(int column) const = 0;
  virtual std::int64_t Int(int column) const = 0;
  virtual double Double(int column) const = 0;
  virtual std::string_view Text(int column) const = 0;
  virtual std::span<const std::uint8_t> Blob(int column) const = 0;
};

// Appends many rows to one table as fast as the database allows: a prepared
// INSERT in SQLite, COPY in PostgreSQL. Values go in column order; EndRow()
// after each row, Finish() once at the end.
class BulkInsert {
 public:
  virtual ~BulkInsert() = default;
  virtual void Null() = 0;
  virtual void Int(std::int64_t value) = 0;
  virtual void Double(double value) = 0;
  virtual void Text(std::string_view value) = 0;
  virtual void Blob(std::span<const std::uint8_t> value) = 0;
  virtual void EndRow() = 0;
  virtual void Finish() = 0;
};

// Which column types a bulk insert carries, in order.
enum class SqlType { Int, Double, Text, Blob };

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  virtual SqlDialect Dialect() const = 0;
  // Runs SQL without parameters or results (several statements allowed).
  virtual void Execute(std::string_view sql) = 0;
  virtual std::unique_ptr<SqlStatement> Prepare(std::string_view sql) = 0;
  virtual std::unique_ptr<BulkInsert> BeginBulkInsert(std::string_view table, std::span<const std::string> columns,
                                                      std::span<const SqlType> types) = 0;
};

}  // namespace kw::archive
