#include "sqlite_connection.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace kw::archive {
namespace {

ErrorKind KindOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::Locked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return ErrorKind::NotArchive;
    default:
      return ErrorKind::General;
  }
}

[[noreturn]] void Fail(sqlite3* db, const std::string& name, int code) {
  // SQLite says "attempt to write a readonly database" to a reader.
  if (db != nullptr && sqlite3_extended_errcode(db) == SQLITE_READONLY_DIRECTORY) {
    throw ArchiveError(Problem::Said(name, Action::Open,
                                     "its write-ahead log's files (" + name + "-wal, " + name +
                                         "-shm) are missing and cannot be made in its folder, which is read-only "
                                         "(an import or a reader who may write there makes them)"));
  }
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw ArchiveError(KindOf(code), Labelled(name, text));
}

class SqliteStatement final : public SqlStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& name, std::string_view sql) : db_(db), name_(name) {
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
      Fail(db_, name_, rc);
    }
  }
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void BindNull(int index) override { Check(sqlite3_bind_null(stmt_, index)); }
  void BindInt(int index, std::int64_t value) override { Check(sqlite3_bind_int64(stmt_, index, value)); }
  void BindDouble(int index, double value) override { Check(sqlite3_bind_double(stmt_, index, value)); }
  void BindText(int index, std::string_view value) override {
    Check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
  }
  void BindBlob(int index, std::span<const std::uint8_t> value) override {
    // A zero-length blob must still be a blob, not NULL: give it an address.
    static const std::uint8_t kNothing = 0;
    Check(sqlite3_bind_blob64(stmt_, index, value.empty() ? &kNothing : value.data(), value.size(), SQLITE_STATIC));
  }
  void BindIntArray(int, std::span<const std::int64_t>) override {
    throw ArchiveError(Labelled(name_, "SQLite has no array parameters"));
  }

  std::int64_t Execute() override {
    while (Next()) {
    }
    const std::int64_t changed = sqlite3_changes64(db_);
    Reset();
    return changed;
  }

  bool Next() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      return true;
    }
    if (rc == SQLITE_DONE) {
      return false;
    }
    sqlite3_reset(stmt_);
    Fail(db_, name_, rc);
  }

  void Reset() override {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  bool IsNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t Int(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const override { return sqlite3_column_double(stmt_, column); }
  std::string_view Text(int column) const override {
    const auto* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (text == nullptr) {
      return {};
    }
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
  }
  std::span<const std::uint8_t> Blob(int column) const override {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) {
      return {};
    }
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) {
      Fail(db_, name_, rc);
    }
  }

  sqlite3* db_;
  const std::string& name_;
  sqlite3_stmt* stmt_ = nullptr;
};

// In-process, a prepared INSERT per row is as fast as SQLite gets.
class SqliteBulkInsert final : public BulkInsert {
 public:
  SqliteBulkInsert(std::unique_ptr<SqlStatement> insert) : insert_(std::move(insert)) {}

  void Null() override { insert_->BindNull(++column_); }
  void Int(std::int64_t value) override { insert_->BindInt(++column_, value); }
  void Double(double value) override { insert_->BindDouble(++column_, value); }
  void Text(std::string_view value) override { insert_->BindText(++column_, value); }
  void Blob(std::span<const std::uint8_t> value) override { insert_->BindBlob(++column_, value); }
  void EndRow() override {
    insert_->Execute();
    column_ = 0;
  }
  void Finish() override {}

 private:
  std::unique_ptr<SqlStatement> insert_;
  int column_ = 0;
};

class SqliteConnection final : public SqlConnection {
 public:
  SqliteConnection(sqlite3* db, std::string name, std::chrono::milliseconds busyWait)
      : db_(db), name_(std::move(name)), busyWait_(busyWait) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void Execute(std::string_view sql) override {
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      Fail(db_, name_, rc);
    }
  }

  std::unique_ptr<SqlStatement> Prepare(std::string_view sql) override {
    return std::make_unique<SqliteStatement>(db_, name_, sql);
  }

  std::unique_ptr<BulkInsert> BeginBulkInsert(std::string_view table, std::span<const std::string> columns,
                                              std::span<const SqlType>) override {
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += (i == 0 ? "" : ", ") + columns[i];
      values += i == 0 ? "?" : ", ?";
    }
    sql += ") VALUES (" + values + ")";
    return std::make_unique<SqliteBulkInsert>(Prepare(sql));
  }

  // SQLite steps any number of statements of one connection side by side.
  std::unique_ptr<SqlStatement> PrepareCursor(std::string_view sql, int) override { return Prepare(sql); }

  void Begin(TransactionKind kind) override {
    // A writer takes the write lock now, waiting as long as the busy
    // timeout, not at its first write half-way through a log.
    Execute(kind == TransactionKind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  void Commit() override {
    Execute("COMMIT");
    if (walAfterCommit_) {
      walAfterCommit_ = false;
      UseWriteAheadLog();
    }
  }
  void Rollback() override { Execute("ROLLBACK"); }

  void Tune(Workload workload) override {
    Execute("PRAGMA temp_store = MEMORY");
    if (workload == Workload::Importing) {
      // An import touches index pages all over the file: a large page cache
      // keeps them in memory until the commit writes them once. Readers
      // stream through the file and keep the default.
      Execute("PRAGMA cache_size = -262144");
      // The first import into a new file journals next to nothing in the
      // old mode (new pages have no earlier content to keep), while the
      // write-ahead log would write every page twice: a million beacons
      // took a third longer. Nobody reads an archive that does not exist
      // yet, so it switches once its first import is committed.
      if (Prepare("SELECT 1 FROM sqlite_master")->Next()) {
        UseWriteAheadLog();
      } else {
        walAfterCommit_ = true;
      }
    }
  }

  bool HasTable(std::string_view table) override {
    auto query = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query->BindText(1, table);
    return query->Next();
  }

  bool HasForeignTables(std::span<const std::string_view>) override {
    return Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table'")->Next();
  }

  AccessCheck CheckAccess(std::span<const Grant>) override { return {}; }

  std::string_view TypeName(ColumnType type) const override {
    switch (type) {
      case ColumnType::Id:
        return "INTEGER PRIMARY KEY";
      case ColumnType::Bytes:
        return "BLOB";
      case ColumnType::Real:
        return "REAL";
      case ColumnType::Time:
        return "TEXT";
    }
    return {};
  }

  std::int64_t LastInsertId() override { return sqlite3_last_insert_rowid(db_); }

  // SQLite gives a new row the highest id so far and one, and a writing
  // transaction is the only writer.
  std::int64_t ReserveIds(std::string_view table, std::int64_t) override {
    return Single("SELECT coalesce(max(id), 0) + 1 FROM " + std::string(table));
  }

  // Temporary tables outlive the transaction here: one left by an earlier
  // import on this connection goes first.
  void CreateStagingTable(std::string_view name, std::string_view columns) override {
    Execute("DROP TABLE IF EXISTS temp." + std::string(name));
    Execute("CREATE TEMP TABLE " + std::string(name) + " (" + std::string(columns) + ")");
  }
  void EmptyTable(std::string_view table) override { Execute("DELETE FROM " + std::string(table)); }

  // SQLite plans without figures until ANALYZE has run; the highest id is
  // the count of rows never deleted, and costs one step down an index.
  std::int64_t EstimatedRows(std::string_view table) override {
    return Single("SELECT coalesce(max(rowid), 0) FROM " + std::string(table));
  }
  void Analyse(std::span<const std::string_view> tables) override {
    for (const std::string_view table : tables) {
      Execute("ANALYZE " + std::string(table));
    }
  }

  bool IsServer() const override { return false; }

 private:
  std::int64_t Single(const std::string& sql) {
    auto query = Prepare(sql);
    return query->Next() ? query->Int(0) : 0;
  }

  // With a write-ahead log, readers never block an import's commit (a
  // reader holding a transaction open would otherwise hold it off until the
  // lock wait ran out), nor does an import block them. The mode is kept in
  // the file, so one import switches an archive for good. Switching needs
  // the archive to itself: while another connection reads, this import goes
  // on in the old mode (its commit then waits for the reader, as before)
  // and a later one switches. It is not waited for, so that an import never
  // waits twice. A file system without shared memory keeps the old mode.
  void UseWriteAheadLog() {
    sqlite3_busy_timeout(db_, 0);
    const int rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, static_cast<int>(busyWait_.count()));
    if (rc != SQLITE_OK && KindOf(rc) != ErrorKind::Locked) {
      Fail(db_, name_, rc);
    }
  }

  sqlite3* db_;
  std::string name_;
  std::chrono::milliseconds busyWait_;
  bool walAfterCommit_ = false;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, OpenMode mode, std::chrono::milliseconds busyWait) {
  if (mode == OpenMode::ReadOnly) {
    // SQLite would report a missing file as "unable to open database file";
    // the reason from the system is clearer.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      throw ArchiveError(Problem::System(path, Action::Open, ENOENT));
    }
  }
  if (std::filesystem::is_directory(path)) {
    throw ArchiveError(Problem::System(path, Action::Open, EISDIR));
  }
  // SQLite's count of its memory takes a lock on every allocation, a sixth
  // of an import's time; nothing here reads the count. The setting only
  // takes before SQLite's first use and is refused (harmlessly) after it.
  static const int memoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(memoryCountOff);
  sqlite3* db = nullptr;
  // Read-only connections still open read-write: a write-ahead log needs its
  // index file written by every reader. They never write anything else.
  const int flags =
      SQLITE_OPEN_READWRITE | (mode == OpenMode::ReadWrite ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw ArchiveError(KindOf(rc), Problem::Said(path, Action::Open, reason));
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, static_cast<int>(busyWait.count()));
  // The write-ahead log and its index stay beside an archive in that mode
  // when the last connection closes (emptied, see below), for readers who
  // may not write in the archive's folder: SQLite reads such an archive
  // then, and safely, only where those two files are already there (or
  // can be made). The other way, opening it "immutable", would read wrong
  // data while an import writes. Every connection keeps them: the last one
  // to close would remove them otherwise.
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  auto connection = std::make_unique<SqliteConnection>(db, path, busyWait);
  // The log kept is emptied when the last connection closes, not left as
  // large as the largest import.
  connection->Execute("PRAGMA journal_size_limit = 67108864");
  return connection;
}

}  // namespace kw::archive
