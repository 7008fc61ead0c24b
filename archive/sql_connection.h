#pragma once
// The query layer: one small interface over the sqlite3 and libpq C APIs, so
// that the schema, the import and the queries are written once for both.
//
// SQL text is fixed in the program; values always travel as parameters
// ("?" placeholders, numbered from 1), never inside the text. Where the two
// databases differ (transactions and locking, tuning, the catalogue, column
// types, reading two queries at once) the connection answers, so nothing
// above it asks which database it is.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_error.h"

namespace kw::archive {

// How long a writer waits for another one unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultLockWait{10'000};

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

enum class TransactionKind {
  Read,   // sees one state of the database from its first query to its last; writes nothing
  Write,  // the database's only writer: waits up to the connection's lock
          // wait for another writer to end, then fails with ErrorKind::Locked
};

// What a connection is used for, which sets its caches and working memory.
enum class Workload { Reading, Importing };

// Column types the two databases spell differently.
enum class ColumnType {
  Id,     // an integer primary key given out by the database
  Bytes,  // a byte string
  Real,   // a double
  Time,   // text compared byte by byte
};

// A privilege a piece of work needs on one of the archive's tables, or on
// the sequence that gives out the ids of the table's id column.
struct Grant {
  std::string_view Table;
  std::string_view Privilege;  // SQL's name: SELECT, INSERT, UPDATE, USAGE
  bool OfIdSequence = false;
};

// Which of the grants asked about the connection's role lacks.
struct AccessCheck {
  std::string Role;
  std::vector<Grant> Lacking;
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // Runs SQL without parameters or results (several statements allowed).
  virtual void Execute(std::string_view sql) = 0;
  virtual std::unique_ptr<SqlStatement> Prepare(std::string_view sql) = 0;
  // A query whose rows can be read while other statements run on the
  // connection, `batchRows` rows at a time where the database needs that.
  // Only inside a transaction (transaction.h), which it must not outlive.
  virtual std::unique_ptr<SqlStatement> PrepareCursor(std::string_view sql, int batchRows) = 0;
  virtual std::unique_ptr<BulkInsert> BeginBulkInsert(std::string_view table, std::span<const std::string> columns,
                                                      std::span<const SqlType> types) = 0;

  // Transactions: use Transaction (transaction.h), which pairs them. A
  // Begin that fails leaves no transaction open.
  virtual void Begin(TransactionKind kind) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;

  // Sets caches and working memory for the workload; for an import also
  // whatever lets readers go on beside it (SQLite's write-ahead log, which
  // stays the archive's mode). Only once the archive is known to be one.
  virtual void Tune(Workload workload) = 0;

  virtual bool HasTable(std::string_view table) = 0;
  // Whether tables of something else stand where an archive would be made.
  // A file is the archive's alone, so there any table counts; a server's
  // schema may hold other programs' tables, so there only tables named in
  // `clashing` do.
  virtual bool HasForeignTables(std::span<const std::string_view> clashing) = 0;
  // A server's own access rules: which of the grants of existing tables of
  // the archive's schema the role lacks. A file's permissions are the
  // system's, told when it is opened or written, so SQLite lacks nothing.
  virtual AccessCheck CheckAccess(std::span<const Grant> needed) = 0;

  virtual std::string_view TypeName(ColumnType type) const = 0;

  // The id the last INSERT on this connection gave its row.
  virtual std::int64_t LastInsertId() = 0;
  // The first of `count` consecutive ids of `table`'s id column that no
  // other row will be given. Only inside a writing transaction.
  virtual std::int64_t ReserveIds(std::string_view table, std::int64_t count) = 0;

  // A table of this connection's own for staged rows, empty when made and
  // at the start of every writing transaction after it (it may outlive the
  // transaction); `columns` as in CREATE TABLE, with the types spelled for
  // this database (schema.h's WithTypes).
  virtual void CreateStagingTable(std::string_view name, std::string_view columns) = 0;
  virtual void EmptyTable(std::string_view table) = 0;

  // The query planner's idea of how many rows `table` has, and bringing it
  // up to date after large changes.
  virtual std::int64_t EstimatedRows(std::string_view table) = 0;
  virtual void Analyse(std::span<const std::string_view> tables) = 0;

  // Whether every statement costs a round trip to a server, so that work
  // is better done in batches than a row at a time.
  virtual bool IsServer() const = 0;
};

}  // namespace kw::archive
