#include "archive.h"

#include <cctype>
#include <map>

#include "byte_text.h"
#include "postgres_connection.h"
#include "rx_time.h"
#include "schema.h"
#include "sqlite_connection.h"

namespace kw::archive {
namespace {

std::unique_ptr<SqlConnection> Connect(const ArchiveLocation& location, Archive::Access access,
                                       std::chrono::milliseconds lockWait) {
  if (location.Kind == ArchiveLocation::Database::Postgres) {
    return ConnectPostgres(location.Target, location.Display);
  }
  auto db =
      OpenSqlite(location.Target, access == Archive::Access::Read ? OpenMode::ReadOnly : OpenMode::ReadWrite, lockWait);
  return db;
}

std::string SettingOf(SqlConnection& db, std::string_view key) {
  auto query = db.Prepare("SELECT value FROM archive_info WHERE key = ?");
  query->BindText(1, key);
  return query->Next() ? std::string(query->Text(0)) : std::string();
}

// Reads what the database holds and says whether it is one of our archives
// (true), a database without one (false), or something else (throws).
bool CheckArchive(SqlConnection& db, const std::string& name) {
  bool present = false;
  bool foreign = false;
  try {
    present = TableExists(db, "archive_info");
    foreign = !present && (db.Dialect() == SqlDialect::Sqlite
                               ? db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table'")->Next()
                               : TableExists(db, "beacon") || TableExists(db, "reception"));
  } catch (const ArchiveError& error) {
    // A file SQLite cannot read as a database at all.
    if (error.Kind() == ErrorKind::NotArchive) {
      throw ArchiveError(
          ErrorKind::NotArchive,
          Problem::Said(name, Action::None, "is not a kittiwake archive (" + Describe(error.Cause()) + ")"));
    }
    throw;
  }
  if (foreign) {
    throw ArchiveError(ErrorKind::NotArchive,
                       Problem::Said(name, Action::None, "is not a kittiwake archive: it holds other tables"));
  }
  if (!present) {
    return false;
  }
  if (SettingOf(db, "format") != kFormatName) {
    throw ArchiveError(ErrorKind::NotArchive, Problem::Said(name, Action::None, "is not a kittiwake archive"));
  }
  const std::string version = SettingOf(db, "schema_version");
  if (version != std::to_string(kSchemaVersion)) {
    throw ArchiveError(ErrorKind::NotArchive,
                       Problem::Said(name, Action::None,
                                     "has archive format " + version + ", which this program (format " +
                                         std::to_string(kSchemaVersion) + ") does not know"));
  }
  return true;
}

std::int64_t Count(SqlConnection& db, std::string_view sql) {
  auto query = db.Prepare(sql);
  return query->Next() && !query->IsNull(0) ? query->Int(0) : 0;
}

// The bounds of a query on the time column t, with a parameter for each.
std::string TimeBounds(const BeaconQuery& q) {
  std::string bounds;
  if (!q.From.empty() || !q.To.empty()) {
    bounds = " WHERE t <> ''";
    if (!q.From.empty()) {
      bounds += " AND t >= ?";
    }
    if (!q.To.empty()) {
      bounds += " AND t <= ?";
    }
  }
  return bounds;
}

// A parameter for each of the query's call signs.
std::string CallList(const BeaconQuery& q) {
  std::string calls;
  for (std::size_t i = 0; i < q.Stations.size(); ++i) {
    calls += i == 0 ? "?" : ", ?";
  }
  return calls;
}

// The beacons a query selects with their times, as SQL over the fixed
// parts below; the values go in as parameters in the order BindQuery binds
// them.
std::string SelectBeacons(const BeaconQuery& q) {
  if (q.Stations.empty()) {
    return "SELECT t, frame, id FROM (SELECT first_rx_time AS t, frame, id FROM beacon) AS b" + TimeBounds(q);
  }
  return "SELECT t, frame, id FROM ("
         "SELECT COALESCE(MIN(NULLIF(r.rx_time, '')), '') AS t, b.frame AS frame, b.id AS id "
         "FROM reception AS r JOIN beacon AS b ON b.id = r.beacon_id "
         "WHERE r.station_id IN (SELECT id FROM station WHERE call IN (" +
         CallList(q) + ")) GROUP BY b.id) AS b" + TimeBounds(q);
}

// The other frames a query selects, as SelectBeacons selects beacons, with
// the row of each one's first reception into the archive (any station's),
// in order; the parameters are SelectBeacons'.
std::string SelectOtherFrames(const BeaconQuery& q) {
  const std::string stations =
      q.Stations.empty() ? std::string()
                         : " AND r.station_id IN (SELECT id FROM station WHERE call IN (" + CallList(q) + "))";
  return "SELECT t, arrival, raw, raw_length FROM ("
         "SELECT COALESCE(MIN(NULLIF(r.rx_time, '')), '') AS t, r.other_frame_id AS fid "
         "FROM reception AS r WHERE r.other_frame_id IS NOT NULL" +
         stations +
         " GROUP BY r.other_frame_id) AS g "
         "JOIN (SELECT o.id, o.raw, o.raw_length, (SELECT MIN(a.id) FROM reception AS a "
         "WHERE a.other_frame_id = o.id) AS arrival FROM other_frame AS o) AS f ON f.id = g.fid" +
         TimeBounds(q) + " ORDER BY t, arrival";
}

// The texts bound stay in `values` until the statement has run.
void BindQuery(SqlStatement& statement, const BeaconQuery& q, std::vector<std::string>& values) {
  values.clear();
  for (const std::string& call : q.Stations) {
    values.push_back(NormalizeStation(call));
  }
  if (!q.From.empty()) {
    values.push_back(BytesToUtf8(q.From));
  }
  if (!q.To.empty()) {
    values.push_back(BytesToUtf8(q.To));
  }
  int index = 0;
  for (const std::string& value : values) {
    statement.BindText(++index, value);
  }
}

// Times as the station wrote them from their stored form; plain ASCII
// (every time a station writes) needs no conversion.
void StoredTime(std::string_view stored, std::string& time) {
  bool ascii = true;
  for (const char c : stored) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    time.assign(stored);
  } else {
    time = Utf8ToBytes(stored);
  }
}

// A row of ForEachFrame's two queries: the stored time, the order at that
// time, the bytes and the frame's full length.
struct FrameRow {
  std::string Time;
  std::int64_t Order = 0;
  std::vector<std::uint8_t> Bytes;
  std::int64_t Length = 0;
};

// A query's rows read a batch at a time, so that two queries can be read
// side by side on one connection: libpq runs one query at a time, so on
// PostgreSQL the query is a cursor of the caller's transaction and a batch
// is one FETCH; SQLite steps any number of statements at once.
class FrameRows {
 public:
  FrameRows(SqlConnection& db, const std::string& sql, const BeaconQuery& query, std::string_view cursor, int batch)
      : batch_(batch) {
    if (db.Dialect() == SqlDialect::Postgres) {
      auto declare = db.Prepare("DECLARE " + std::string(cursor) + " NO SCROLL CURSOR FOR " + sql);
      BindQuery(*declare, query, values_);
      declare->Execute();
      statement_ = db.Prepare("FETCH FORWARD " + std::to_string(batch) + " FROM " + std::string(cursor));
      fetches_ = true;
    } else {
      statement_ = db.Prepare(sql);
      BindQuery(*statement_, query, values_);
    }
  }

  // The next row, null after the last; valid until the next call.
  const FrameRow* Next() {
    if (at_ == rows_.size() && !done_) {
      Fill();
    }
    return at_ < rows_.size() ? &rows_[at_++] : nullptr;
  }

 private:
  void Fill() {
    rows_.clear();
    at_ = 0;
    if (fetches_) {
      statement_->Reset();
    }
    while (static_cast<int>(rows_.size()) < batch_ && statement_->Next()) {
      FrameRow& row = rows_.emplace_back();
      row.Time.assign(statement_->Text(0));
      row.Order = statement_->Int(1);
      const auto bytes = statement_->Blob(2);
      row.Bytes.assign(bytes.begin(), bytes.end());
      row.Length = statement_->Int(3);
    }
    if (fetches_) {
      statement_->Reset();  // the FETCH read to its end: the connection is free for another
    }
    // A FETCH that gives less than a batch has reached the end, as has a
    // statement that stopped before the batch was full.
    done_ = static_cast<int>(rows_.size()) < batch_;
  }

  int batch_;
  bool fetches_ = false;
  bool done_ = false;
  std::unique_ptr<SqlStatement> statement_;
  std::vector<std::string> values_;
  std::vector<FrameRow> rows_;
  std::size_t at_ = 0;
};

// Reads see one state of the archive from the first query to the last, and
// PostgreSQL's cursors live in it. Nothing is written: the end rolls back.
class ReadTransaction {
 public:
  explicit ReadTransaction(SqlConnection& db) : db_(db) {
    db_.Execute(db_.Dialect() == SqlDialect::Postgres ? "BEGIN READ ONLY" : "BEGIN");
  }
  ~ReadTransaction() {
    try {
      db_.Execute("ROLLBACK");
    } catch (const ArchiveError&) {
      // The connection is gone, and its transaction with it.
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  SqlConnection& db_;
};

}  // namespace

std::unique_ptr<Archive> Archive::Open(const ArchiveLocation& location, Access access,
                                       std::chrono::milliseconds lockWait) {
  auto db = Connect(location, access, lockWait);
  const bool present = CheckArchive(*db, location.Display);
  if (!present && access == Access::Read) {
    throw ArchiveError(ErrorKind::NotArchive, Problem::Said(location.Display, Action::None, "holds no archive"));
  }
  if (db->Dialect() == SqlDialect::Postgres && access == Access::Import) {
    // An import's staged rows stay in the session's memory for temporary
    // tables, which can only be sized before the session's first temporary
    // table.
    db->Execute("SET temp_buffers = '256MB'");
  }
  if (db->Dialect() == SqlDialect::Sqlite) {
    db->Execute("PRAGMA temp_store = MEMORY");
    if (access == Access::Import) {
      // An import touches index pages all over the file: a large page cache
      // keeps them in memory until the commit writes them once. Readers
      // stream through the file and keep the default.
      db->Execute("PRAGMA cache_size = -262144");
    }
  }
  return std::unique_ptr<Archive>(new Archive(std::move(db), location.Display, lockWait, present));
}

Archive::Archive(std::unique_ptr<SqlConnection> db, std::string name, std::chrono::milliseconds lockWait, bool present)
    : db_(std::move(db)), name_(std::move(name)), lockWait_(lockWait), schemaPresent_(present) {}

Archive::~Archive() = default;

std::unique_ptr<ImportSession> Archive::BeginImport(std::string_view station) {
  return std::unique_ptr<ImportSession>(new ImportSession(*this, NormalizeStation(station)));
}

void Archive::ForEachBeacon(const BeaconQuery& query, const std::function<void(const ArchivedBeacon&)>& visit) {
  auto statement = db_->Prepare(SelectBeacons(query) + " ORDER BY t, id");
  std::vector<std::string> values;
  BindQuery(*statement, query, values);
  std::string time;
  while (statement->Next()) {
    StoredTime(statement->Text(0), time);
    visit(ArchivedBeacon{time, statement->Blob(1)});
  }
}

void Archive::ForEachFrame(const BeaconQuery& query, const std::function<void(const ArchivedFrame&)>& visit) {
  const ReadTransaction transaction(*db_);
  // Two streams in the same order, merged: the beacons as ForEachBeacon
  // gives them, and the other frames (few, mostly, but each up to 64 KiB,
  // hence the smaller batches).
  FrameRows beacons(*db_, "SELECT t, id, frame, 205 FROM (" + SelectBeacons(query) + ") AS q ORDER BY t, id", query,
                    "kw_beacons", 1024);
  FrameRows others(*db_, SelectOtherFrames(query), query, "kw_other_frames", 64);
  // A beacon's first reception row is needed only when an other frame has
  // its time: beacons of one time come in the order of their rows already
  // (a beacon's row is made with its first reception).
  auto arrival = db_->Prepare("SELECT MIN(id) FROM reception WHERE beacon_id = ?");
  std::int64_t arrivalOf = -1;  // the beacon row whose arrival is known
  std::int64_t beaconArrival = 0;
  const auto beaconFirst = [&](const FrameRow& beacon, const FrameRow& other) {
    if (beacon.Time != other.Time) {
      return beacon.Time < other.Time;
    }
    if (arrivalOf != beacon.Order) {
      arrival->Reset();
      arrival->BindInt(1, beacon.Order);
      beaconArrival = arrival->Next() && !arrival->IsNull(0) ? arrival->Int(0) : 0;
      arrival->Reset();
      arrivalOf = beacon.Order;
    }
    return beaconArrival < other.Order;
  };

  std::string time;
  const FrameRow* beacon = beacons.Next();
  const FrameRow* other = others.Next();
  while (beacon != nullptr || other != nullptr) {
    const bool takeBeacon = other == nullptr || (beacon != nullptr && beaconFirst(*beacon, *other));
    const FrameRow& row = takeBeacon ? *beacon : *other;
    StoredTime(row.Time, time);
    visit(ArchivedFrame{takeBeacon, time, row.Bytes, static_cast<std::uint64_t>(row.Length)});
    if (takeBeacon) {
      beacon = beacons.Next();
    } else {
      other = others.Next();
    }
  }
}

std::int64_t Archive::CountBeacons(const BeaconQuery& query) {
  auto statement = db_->Prepare("SELECT COUNT(*) FROM (" + SelectBeacons(query) + ") AS q");
  std::vector<std::string> values;
  BindQuery(*statement, query, values);
  return statement->Next() ? statement->Int(0) : 0;
}

ArchiveStats Archive::Stats() {
  ArchiveStats stats;
  SqlConnection& db = *db_;
  stats.Beacons = Count(db, "SELECT COUNT(*) FROM beacon");
  stats.Receptions = Count(db, "SELECT COUNT(*) FROM reception");
  stats.OtherFrames = Count(db, "SELECT COUNT(*) FROM reception WHERE other_frame_id IS NOT NULL");
  stats.Stations = Count(db, "SELECT COUNT(*) FROM station");
  {
    auto range = db.Prepare("SELECT MIN(rx_time), MAX(rx_time) FROM reception WHERE rx_time <> ''");
    if (range->Next() && !range->IsNull(0)) {
      stats.FirstReception = Utf8ToBytes(range->Text(0));
      stats.LastReception = Utf8ToBytes(range->Text(1));
    }
  }
  std::map<std::int64_t, std::int64_t> onlyHere;
  {
    auto lone = db.Prepare(
        "SELECT station_id, COUNT(*) FROM ("
        "SELECT beacon_id, MIN(station_id) AS station_id FROM reception "
        "WHERE beacon_id IS NOT NULL GROUP BY beacon_id "
        "HAVING MIN(station_id) = MAX(station_id)) AS lone GROUP BY station_id");
    while (lone->Next()) {
      onlyHere[lone->Int(0)] = lone->Int(1);
    }
  }
  auto per = db.Prepare(
      "SELECT s.id, s.call, COUNT(r.id), COUNT(DISTINCT r.beacon_id) "
      "FROM station AS s LEFT JOIN reception AS r ON r.station_id = s.id "
      "GROUP BY s.id, s.call ORDER BY s.call");
  while (per->Next()) {
    StationStats station;
    station.Call = std::string(per->Text(1));
    station.Receptions = per->Int(2);
    station.Beacons = per->Int(3);
    const auto found = onlyHere.find(per->Int(0));
    station.OnlyHere = found != onlyHere.end() ? found->second : 0;
    stats.PerStation.push_back(std::move(station));
  }
  return stats;
}

std::vector<std::string> Archive::Stations() {
  std::vector<std::string> calls;
  auto query = db_->Prepare("SELECT call FROM station ORDER BY call");
  while (query->Next()) {
    calls.emplace_back(query->Text(0));
  }
  return calls;
}

std::string LogImportSummary::Line() const {
  return Log + ": " + std::to_string(Beacons) + " beacons, " + std::to_string(NewBeacons) + " new, " +
         std::to_string(Beacons - NewBeacons) + " already in the archive";
}

std::string NormalizeStation(std::string_view call) {
  std::string out;
  for (const char c : call) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      throw ArchiveError(Problem::Said({}, Action::None, "a station's call sign must not hold control characters"));
    }
    out.push_back(b < 0x80 ? static_cast<char>(std::toupper(b)) : c);
  }
  // Blanks around a call sign are typing, not part of it.
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) {
    throw ArchiveError(Problem::Said({}, Action::None, "a station's call sign must not be empty"));
  }
  out.erase(0, first);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string TimeBound(std::string_view text, bool upper) {
  static constexpr std::string_view kEarliest = "0000-01-01 00:00:00";
  static constexpr std::string_view kLatest = "9999-12-31 23:59:59";
  if (text.size() != 10 && text.size() != 13 && text.size() != 16 && text.size() != 19) {
    return {};
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = kRxTimeShape[i];
    char c = text[i];
    if (i == 10 && c == 'T') {
      c = ' ';
    }
    if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != want) {
      return {};
    }
    out.push_back(c);
  }
  out += (upper ? kLatest : kEarliest).substr(out.size());
  return out;
}

}  // namespace kw::archive
