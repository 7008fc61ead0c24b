#include "postgres_connection.h"

#include <libpq-fe.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::archive {
namespace {

// Type identifiers of the server's built-in types (pg_type.oid); they are
// fixed for every PostgreSQL release.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kInt8ArrayOid = 1016;

constexpr int kBinary = 1;

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
    s.pop_back();
  }
  return s;
}

ErrorKind KindOf(const PGresult* result, PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) {
    return ErrorKind::Connection;
  }
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state != nullptr && std::string_view(state) == "55P03") {  // lock_not_available
    return ErrorKind::Locked;
  }
  if (state != nullptr && std::string_view(state) == "42501") {  // insufficient_privilege
    return ErrorKind::Denied;
  }
  return ErrorKind::General;
}

// What the server or libpq said, without the severity the server's
// messages begin with, which says nothing here.
std::string ServerMessage(const char* text) {
  std::string message = Trimmed(text);
  for (std::string_view prefix : {"ERROR:  ", "FATAL:  "}) {
    if (message.starts_with(prefix)) {
      message.erase(0, prefix.size());
    }
  }
  return message;
}

[[noreturn]] void Fail(PGconn* conn, const PGresult* result, const std::string& name) {
  std::string message = ServerMessage(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn));
  if (message.empty()) {
    message = ServerMessage(PQerrorMessage(conn));
  }
  throw ArchiveError(KindOf(result, conn), Labelled(name, std::move(message)));
}

void PutBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

std::uint64_t GetBigEndian(const char* data, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value = (value << 8) | static_cast<std::uint8_t>(data[i]);
  }
  return value;
}

// One value of a result, in its type's binary form.
struct Cell {
  const PGresult* Result;
  int Row;
  int Column;
  const char* Data() const { return PQgetvalue(Result, Row, Column); }
  Oid Type() const { return PQftype(Result, Column); }
};

std::optional<std::int64_t> WholeNumber(const Cell& cell) {
  switch (cell.Type()) {
    case kInt8Oid:
      return static_cast<std::int64_t>(GetBigEndian(cell.Data(), 8));
    case kInt4Oid:
      return static_cast<std::int32_t>(GetBigEndian(cell.Data(), 4));
    case kInt2Oid:
      return static_cast<std::int16_t>(GetBigEndian(cell.Data(), 2));
    case kBoolOid:
      return cell.Data()[0] != 0 ? 1 : 0;
    default:
      return std::nullopt;
  }
}

std::optional<double> RealNumber(const Cell& cell) {
  switch (cell.Type()) {
    case kFloat8Oid:
      return std::bit_cast<double>(GetBigEndian(cell.Data(), 8));
    case kFloat4Oid:
      return std::bit_cast<float>(static_cast<std::uint32_t>(GetBigEndian(cell.Data(), 4)));
    default:
      return std::nullopt;
  }
}

[[noreturn]] void NotANumber(const Cell& cell, const std::string& name) {
  throw ArchiveError(Labelled(name, "column " + std::to_string(cell.Column + 1) + " of type " +
                                        std::to_string(cell.Type()) + " read as a number"));
}

std::int64_t CellInt(const Cell& cell, const std::string& name) {
  if (const auto whole = WholeNumber(cell)) {
    return *whole;
  }
  if (const auto real = RealNumber(cell)) {
    return static_cast<std::int64_t>(*real);
  }
  NotANumber(cell, name);
}

double CellDouble(const Cell& cell, const std::string& name) {
  if (const auto real = RealNumber(cell)) {
    return *real;
  }
  if (const auto whole = WholeNumber(cell)) {
    return static_cast<double>(*whole);
  }
  NotANumber(cell, name);
}

std::string_view CellText(const Cell& cell) {
  return {cell.Data(), static_cast<std::size_t>(PQgetlength(cell.Result, cell.Row, cell.Column))};
}

std::span<const std::uint8_t> CellBytes(const Cell& cell) {
  return {reinterpret_cast<const std::uint8_t*>(cell.Data()),
          static_cast<std::size_t>(PQgetlength(cell.Result, cell.Row, cell.Column))};
}

class PostgresStatement final : public SqlStatement {
 public:
  PostgresStatement(PGconn* conn, const std::string& name, std::string_view sql)
      : conn_(conn), name_(name), sql_(NumberPlaceholders(sql)) {}
  ~PostgresStatement() override { Drain(); }
  PostgresStatement(const PostgresStatement&) = delete;
  PostgresStatement& operator=(const PostgresStatement&) = delete;

  void BindNull(int index) override { Slot(index) = {kTextOid, {}, true}; }
  void BindInt(int index, std::int64_t value) override {
    Param& p = Slot(index);
    p = {kInt8Oid, {}, false};
    PutBigEndian(p.Bytes, static_cast<std::uint64_t>(value), 8);
  }
  void BindDouble(int index, double value) override {
    Param& p = Slot(index);
    p = {kFloat8Oid, {}, false};
    PutBigEndian(p.Bytes, std::bit_cast<std::uint64_t>(value), 8);
  }
  void BindText(int index, std::string_view value) override { Slot(index) = {kTextOid, std::string(value), false}; }
  void BindBlob(int index, std::span<const std::uint8_t> value) override {
    Slot(index) = {kByteaOid, std::string(reinterpret_cast<const char*>(value.data()), value.size()), false};
  }
  // The binary form of an array: dimensions, a has-NULLs flag, the element
  // type, per dimension its length and lower bound, then each element with
  // its length. Sent as text, the server would parse the array anew for
  // every row it compares with it.
  void BindIntArray(int index, std::span<const std::int64_t> values) override {
    Param& p = Slot(index);
    p = {kInt8ArrayOid, {}, false};
    PutBigEndian(p.Bytes, values.empty() ? 0 : 1, 4);
    PutBigEndian(p.Bytes, 0, 4);
    PutBigEndian(p.Bytes, kInt8Oid, 4);
    if (!values.empty()) {
      PutBigEndian(p.Bytes, values.size(), 4);
      PutBigEndian(p.Bytes, 1, 4);
    }
    p.Bytes.reserve(p.Bytes.size() + values.size() * 12);
    for (const std::int64_t value : values) {
      PutBigEndian(p.Bytes, 8, 4);
      PutBigEndian(p.Bytes, static_cast<std::uint64_t>(value), 8);
    }
  }

  std::int64_t Execute() override {
    Drain();
    Arrays arrays = MakeArrays();
    Result result(PQexecParams(conn_, sql_.c_str(), static_cast<int>(params_.size()), arrays.Types.data(),
                               arrays.Values.data(), arrays.Lengths.data(), arrays.Formats.data(), kBinary));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Fail(conn_, result.get(), name_);
    }
    const char* tuples = PQcmdTuples(result.get());
    return tuples != nullptr && *tuples != '\0' ? std::stoll(tuples) : 0;
  }

  // Rows arrive one at a time, so a query of a million rows never holds
  // them all in memory.
  bool Next() override {
    if (!running_) {
      Drain();
      Arrays arrays = MakeArrays();
      if (PQsendQueryParams(conn_, sql_.c_str(), static_cast<int>(params_.size()), arrays.Types.data(),
                            arrays.Values.data(), arrays.Lengths.data(), arrays.Formats.data(), kBinary) == 0) {
        Fail(conn_, nullptr, name_);
      }
      PQsetSingleRowMode(conn_);
      running_ = true;
    }
    row_.reset();
    if (finished_) {
      return false;
    }
    Result result(PQgetResult(conn_));
    if (result == nullptr) {
      running_ = false;
      finished_ = true;
      return false;
    }
    switch (PQresultStatus(result.get())) {
      case PGRES_SINGLE_TUPLE:
        row_ = std::move(result);
        return true;
      case PGRES_TUPLES_OK:
      case PGRES_COMMAND_OK:
        Drain();
        finished_ = true;
        return false;
      default: {
        const std::string keep = PQresultErrorMessage(result.get());
        const ErrorKind kind = KindOf(result.get(), conn_);
        result.reset();
        Drain();
        throw ArchiveError(kind, Labelled(name_, ServerMessage(keep.c_str())));
      }
    }
  }

  void Reset() override {
    Drain();
    params_.clear();
    finished_ = false;
  }

  bool IsNull(int column) const override { return PQgetisnull(row_.get(), 0, column) != 0; }
  std::int64_t Int(int column) const override { return CellInt({row_.get(), 0, column}, name_); }
  double Double(int column) const override { return CellDouble({row_.get(), 0, column}, name_); }
  std::string_view Text(int column) const override { return CellText({row_.get(), 0, column}); }
  std::span<const std::uint8_t> Blob(int column) const override { return CellBytes({row_.get(), 0, column}); }

 private:
  struct Param {
    Oid Type = kTextOid;
    std::string Bytes;
    bool Null = true;
  };
  struct Arrays {
    std::vector<Oid> Types;
    std::vector<const char*> Values;
    std::vector<int> Lengths;
    std::vector<int> Formats;
  };

  Param& Slot(int index) {
    const auto i = static_cast<std::size_t>(index - 1);
    if (params_.size() <= i) {
      params_.resize(i + 1);
    }
    return params_[i];
  }

  Arrays MakeArrays() const {
    Arrays a;
    for (const Param& p : params_) {
      a.Types.push_back(p.Type);
      a.Values.push_back(p.Null ? nullptr : p.Bytes.data());
      a.Lengths.push_back(static_cast<int>(p.Bytes.size()));
      a.Formats.push_back(kBinary);
    }
    return a;
  }

  // A query left part-way must be read to its end before the connection
  // takes another command.
  void Drain() {
    row_.reset();
    if (running_) {
      while (PGresult* rest = PQgetResult(conn_)) {
        PQclear(rest);
      }
      running_ = false;
    }
  }

  PGconn* conn_;
  const std::string& name_;
  std::string sql_;
  std::vector<Param> params_;
  Result row_;
  bool running_ = false;
  bool finished_ = false;
};

// A query read as a cursor of the transaction, a batch of rows per FETCH:
// libpq runs one query at a time on a connection, and a FETCH read whole
// leaves it free for the next, so several cursors (and other statements)
// can be read side by side. The values are bound to the DECLARE.
class PostgresCursor final : public SqlStatement {
 public:
  PostgresCursor(PGconn* conn, const std::string& name, const std::string& cursor, std::string_view sql, int batchRows)
      : conn_(conn),
        name_(name),
        declare_(conn, name, "DECLARE " + cursor + " NO SCROLL CURSOR FOR " + std::string(sql)),
        fetch_("FETCH FORWARD " + std::to_string(batchRows) + " FROM " + cursor),
        close_("CLOSE " + cursor),
        batchRows_(batchRows) {}
  ~PostgresCursor() override { Close(); }
  PostgresCursor(const PostgresCursor&) = delete;
  PostgresCursor& operator=(const PostgresCursor&) = delete;

  void BindNull(int index) override { declare_.BindNull(index); }
  void BindInt(int index, std::int64_t value) override { declare_.BindInt(index, value); }
  void BindDouble(int index, double value) override { declare_.BindDouble(index, value); }
  void BindText(int index, std::string_view value) override { declare_.BindText(index, value); }
  void BindBlob(int index, std::span<const std::uint8_t> value) override { declare_.BindBlob(index, value); }
  void BindIntArray(int index, std::span<const std::int64_t> values) override { declare_.BindIntArray(index, values); }

  std::int64_t Execute() override {
    std::int64_t rows = 0;
    while (Next()) {
      ++rows;
    }
    Reset();
    return rows;
  }

  bool Next() override {
    if (!declared_) {
      declare_.Execute();
      declared_ = true;
    }
    if (batch_ != nullptr && ++row_ < PQntuples(batch_.get())) {
      return true;
    }
    // A batch short of full was the last.
    if (batch_ != nullptr && PQntuples(batch_.get()) < batchRows_) {
      return false;
    }
    batch_.reset(PQexecParams(conn_, fetch_.c_str(), 0, nullptr, nullptr, nullptr, nullptr, kBinary));
    if (PQresultStatus(batch_.get()) != PGRES_TUPLES_OK) {
      Fail(conn_, batch_.get(), name_);
    }
    row_ = 0;
    return PQntuples(batch_.get()) > 0;
  }

  void Reset() override {
    Close();
    declare_.Reset();
  }

  bool IsNull(int column) const override { return PQgetisnull(batch_.get(), row_, column) != 0; }
  std::int64_t Int(int column) const override { return CellInt({batch_.get(), row_, column}, name_); }
  double Double(int column) const override { return CellDouble({batch_.get(), row_, column}, name_); }
  std::string_view Text(int column) const override { return CellText({batch_.get(), row_, column}); }
  std::span<const std::uint8_t> Blob(int column) const override { return CellBytes({batch_.get(), row_, column}); }

 private:
  // Ends the cursor before its transaction does, so that the name is free
  // again; a cursor of a transaction that failed is gone already.
  void Close() {
    batch_.reset();
    if (declared_) {
      declared_ = false;
      Result ignored(PQexec(conn_, close_.c_str()));
    }
  }

  PGconn* conn_;
  const std::string& name_;
  PostgresStatement declare_;
  std::string fetch_;
  std::string close_;
  int batchRows_;
  bool declared_ = false;
  Result batch_;
  int row_ = 0;
};

// COPY ... FROM STDIN in the binary format: a signature, then per row a
// 16-bit field count and per field a 32-bit length (-1 for NULL) followed by
// the value in its type's binary form (integers and doubles big-endian), then
// a count of -1 as trailer. Columns of whole numbers must be BIGINT.
class PostgresBulkInsert final : public BulkInsert {
 public:
  PostgresBulkInsert(PGconn* conn, const std::string& name, std::size_t columns)
      : conn_(conn), name_(name), columns_(columns) {
    static constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // 11 bytes with its NUL
    buffer_.append(kSignature, sizeof kSignature);
    PutBigEndian(buffer_, 0, 4);  // flags
    PutBigEndian(buffer_, 0, 4);  // header extension length
  }
  ~PostgresBulkInsert() override {
    if (!finished_) {
      // Abandoned part-way (an error elsewhere): end the COPY with an error
      // so that the connection is usable for the rollback.
      PQputCopyEnd(conn_, "abandoned");
      while (PGresult* rest = PQgetResult(conn_)) {
        PQclear(rest);
      }
    }
  }
  PostgresBulkInsert(const PostgresBulkInsert&) = delete;
  PostgresBulkInsert& operator=(const PostgresBulkInsert&) = delete;

  void Null() override {
    StartRow();
    PutBigEndian(buffer_, 0xFFFFFFFFu, 4);
  }
  void Int(std::int64_t value) override {
    StartRow();
    PutBigEndian(buffer_, 8, 4);
    PutBigEndian(buffer_, static_cast<std::uint64_t>(value), 8);
  }
  void Double(double value) override {
    StartRow();
    PutBigEndian(buffer_, 8, 4);
    PutBigEndian(buffer_, std::bit_cast<std::uint64_t>(value), 8);
  }
  void Text(std::string_view value) override { Field(value.data(), value.size()); }
  void Blob(std::span<const std::uint8_t> value) override {
    Field(reinterpret_cast<const char*>(value.data()), value.size());
  }
  void EndRow() override {
    rowStarted_ = false;
    if (buffer_.size() >= kSendAt) {
      Send();
    }
  }
  void Finish() override {
    PutBigEndian(buffer_, 0xFFFF, 2);
    Send();
    finished_ = true;
    if (PQputCopyEnd(conn_, nullptr) != 1) {
      Fail(conn_, nullptr, name_);
    }
    Result result(PQgetResult(conn_));
    std::string error;
    ErrorKind kind = ErrorKind::General;
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      error = ServerMessage(PQresultErrorMessage(result.get()));
      kind = KindOf(result.get(), conn_);
    }
    result.reset();
    while (PGresult* rest = PQgetResult(conn_)) {
      PQclear(rest);
    }
    if (!error.empty()) {
      throw ArchiveError(kind, Labelled(name_, error));
    }
  }

 private:
  static constexpr std::size_t kSendAt = 1 << 18;

  void StartRow() {
    if (!rowStarted_) {
      rowStarted_ = true;
      PutBigEndian(buffer_, columns_, 2);
    }
  }
  void Field(const char* data, std::size_t size) {
    StartRow();
    PutBigEndian(buffer_, size, 4);
    buffer_.append(data, size);
  }
  void Send() {
    if (!buffer_.empty() && PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
      Fail(conn_, nullptr, name_);
    }
    buffer_.clear();
  }

  PGconn* conn_;
  const std::string& name_;
  std::size_t columns_;
  std::string buffer_;
  bool rowStarted_ = false;
  bool finished_ = false;
};

// Any constant: it names the archive's writer lock among the server's
// advisory locks.
constexpr std::int64_t kWriterLockKey = 0x4B57'4152'4348'4956;  // "KWARCHIV"

class PostgresConnection final : public SqlConnection {
 public:
  PostgresConnection(PGconn* conn, std::string name, std::chrono::milliseconds lockWait)
      : conn_(conn), name_(std::move(name)), lockWait_(lockWait) {}
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  void Execute(std::string_view sql) override {
    const std::string text(sql);
    Result result(PQexec(conn_, text.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Fail(conn_, result.get(), name_);
    }
  }

  std::unique_ptr<SqlStatement> Prepare(std::string_view sql) override {
    return std::make_unique<PostgresStatement>(conn_, name_, sql);
  }

  std::unique_ptr<SqlStatement> PrepareCursor(std::string_view sql, int batchRows) override {
    return std::make_unique<PostgresCursor>(conn_, name_, "kw_cursor_" + std::to_string(++cursors_), sql, batchRows);
  }

  std::unique_ptr<BulkInsert> BeginBulkInsert(std::string_view table, std::span<const std::string> columns,
                                              std::span<const SqlType>) override {
    std::string sql = "COPY " + std::string(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += (i == 0 ? "" : ", ") + columns[i];
    }
    sql += ") FROM STDIN (FORMAT binary)";
    Result result(PQexec(conn_, sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COPY_IN) {
      Fail(conn_, result.get(), name_);
    }
    return std::make_unique<PostgresBulkInsert>(conn_, name_, columns.size());
  }

  void Begin(TransactionKind kind) override {
    if (kind == TransactionKind::Read) {
      Execute("BEGIN READ ONLY");
      return;
    }
    // Writers take the archive's advisory lock, which lasts until the
    // transaction ends; the tables' own locks would let a second import
    // run up to its first conflicting row and fail there.
    Execute("BEGIN");
    try {
      if (lockWait_.count() == 0) {
        // A lock_timeout of 0 would wait for ever: try once instead.
        auto lock = Prepare("SELECT pg_try_advisory_xact_lock(?)");
        lock->BindInt(1, kWriterLockKey);
        if (!lock->Next() || lock->Int(0) == 0) {
          throw ArchiveError(ErrorKind::Locked, Labelled(name_, "another writer holds the archive"));
        }
      } else {
        auto timeout = Prepare("SELECT set_config('lock_timeout', ?, true)");
        const std::string timeoutText = std::to_string(lockWait_.count()) + "ms";
        timeout->BindText(1, timeoutText);
        timeout->Execute();
        auto lock = Prepare("SELECT pg_advisory_xact_lock(?)");
        lock->BindInt(1, kWriterLockKey);
        lock->Execute();
        Execute("SET LOCAL lock_timeout = 0");
      }
    } catch (...) {
      Result ignored(PQexec(conn_, "ROLLBACK"));
      throw;
    }
  }

  void Commit() override { Execute("COMMIT"); }
  void Rollback() override { Execute("ROLLBACK"); }

  void Tune(Workload workload) override {
    if (workload == Workload::Importing) {
      // An import's staged rows stay in the session's memory for temporary
      // tables, which can only be sized before the session's first
      // temporary table; the sorts and hashes that merge them would go to
      // disk in the server's default working memory.
      Execute("SET temp_buffers = '256MB'");
      Execute("SET work_mem = '128MB'");
    }
  }

  // From the catalogue, which shows every table: information_schema shows
  // only those the role has a privilege on, so an archive the role may not
  // read would pass for none.
  bool HasTable(std::string_view table) override {
    auto query = Prepare(
        "SELECT 1 FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace "
        "WHERE n.nspname = current_schema() AND c.relname = ? AND c.relkind IN ('r', 'p', 'v', 'm', 'f')");
    query->BindText(1, table);
    return query->Next();
  }

  AccessCheck CheckAccess(std::span<const Grant> needed) override {
    AccessCheck check;
    auto role = Prepare("SELECT current_user::text");
    if (role->Next()) {
      check.Role = role->Text(0);
    }
    role->Reset();
    auto onTable = Prepare("SELECT has_table_privilege(format('%I.%I', current_schema(), ?::text), ?::text)");
    auto onSequence = Prepare(
        "SELECT has_sequence_privilege(pg_get_serial_sequence(format('%I.%I', current_schema(), ?::text), 'id'), "
        "?::text)");
    for (const Grant& grant : needed) {
      SqlStatement& query = grant.OfIdSequence ? *onSequence : *onTable;
      query.BindText(1, grant.Table);
      query.BindText(2, grant.Privilege);
      if (query.Next() && query.Int(0) == 0) {
        check.Lacking.push_back(grant);
      }
      query.Reset();
    }
    return check;
  }

  bool HasForeignTables(std::span<const std::string_view> clashing) override {
    for (const std::string_view table : clashing) {
      if (HasTable(table)) {
        return true;
      }
    }
    return false;
  }

  std::string_view TypeName(ColumnType type) const override {
    switch (type) {
      case ColumnType::Id:
        return "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
      case ColumnType::Bytes:
        return "BYTEA";
      case ColumnType::Real:
        return "DOUBLE PRECISION";
      case ColumnType::Time:
        // Compared by the database's language rules, which may skip
        // punctuation, times would not sort as the stations wrote them.
        return "TEXT COLLATE \"C\"";
    }
    return {};
  }

  std::int64_t LastInsertId() override { return Single(*Prepare("SELECT lastval()")); }

  // Ids are taken as a block from the column's sequence.
  std::int64_t ReserveIds(std::string_view table, std::int64_t count) override {
    auto reserve = Prepare(
        "SELECT setval(s, nextval(s) + ? - 1) FROM "
        "(SELECT pg_get_serial_sequence(?, 'id')::regclass AS s) AS q");
    reserve->BindInt(1, count);
    reserve->BindText(2, table);
    return Single(*reserve) - count + 1;
  }

  // Made once per connection and emptied by every commit: making and
  // dropping three tables cost a fifth of a small transaction (the server's
  // inbox commits many). One made in a transaction that rolled back is gone
  // with it and is made again.
  void CreateStagingTable(std::string_view name, std::string_view columns) override {
    Execute("CREATE TEMP TABLE IF NOT EXISTS " + std::string(name) + " (" + std::string(columns) +
            ") ON COMMIT DELETE ROWS");
  }
  void EmptyTable(std::string_view table) override { Execute("TRUNCATE " + std::string(table)); }

  // The planner's figures come from the server's own analysis, which
  // follows a large change only a minute or so later.
  std::int64_t EstimatedRows(std::string_view table) override {
    auto estimate = Prepare("SELECT reltuples::BIGINT FROM pg_class WHERE oid = ?::regclass");
    estimate->BindText(1, table);
    return Single(*estimate);
  }
  // Analysing costs a sample, not a scan.
  void Analyse(std::span<const std::string_view> tables) override {
    std::string sql = "ANALYZE";
    for (const std::string_view table : tables) {
      sql += (table == tables.front() ? " " : ", ") + std::string(table);
    }
    Execute(sql);
  }

  bool IsServer() const override { return true; }

 private:
  // The first column of the statement's one row; 0 for no row.
  static std::int64_t Single(SqlStatement& statement) {
    const std::int64_t value = statement.Next() && !statement.IsNull(0) ? statement.Int(0) : 0;
    statement.Reset();
    return value;
  }

  PGconn* conn_;
  std::string name_;
  std::chrono::milliseconds lockWait_;
  int cursors_ = 0;
};

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::unique_ptr<SqlConnection> ConnectPostgres(const std::string& uri, const std::string& displayName,
                                               std::chrono::milliseconds lockWait) {
  PGconn* conn = PQconnectdb(uri.c_str());
  if (conn == nullptr) {
    throw ArchiveError(ErrorKind::Connection, Labelled(displayName, "out of memory"));
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string reason = Trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    throw ArchiveError(ErrorKind::Connection, Labelled(displayName, "could not connect: " + reason));
  }
  // Notices ("table exists, skipping") would go to standard error.
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  if (PQsetClientEncoding(conn, "UTF8") != 0) {
    std::string reason = Trimmed(PQerrorMessage(conn));
    PQfinish(conn);
    throw ArchiveError(ErrorKind::Connection, Labelled(displayName, reason));
  }
  return std::make_unique<PostgresConnection>(conn, displayName, lockWait);
}

std::string NumberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int next = 1;
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
      out.push_back(c);
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.push_back(c);
    } else if (c == '?') {
      out.push_back('$');
      out += std::to_string(next++);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kw::archive
