#include "archive.h"

#include <cctype>
#include <map>

#include "byte_text.h"
#include "postgres_connection.h"
#include "schema.h"
#include "sqlite_connection.h"

namespace kw::archive {
namespace {

std::unique_ptr<SqlConnection> Connect(const ArchiveLocation& location, Archive::Access access,
                                       std::chrono::milliseconds lockWait) {
  if (location.kind == ArchiveLocation::Kind::Postgres) {
    return ConnectPostgres(location.target, location.display);
  }
  auto db = OpenSqlite(location.target,
                       access == Archive::Access::Read ? OpenMode::ReadOnly : OpenMode::ReadWrite,
                       lockWait);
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
  try {
    present = TableExists(db, "archive_info");
    if (!present) {
      const bool foreign =
          db.Dialect() == SqlDialect::Sqlite
              ? db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table'")->Next()
              : TableExists(db, "beacon") || TableExists(db, "reception");
      if (foreign) {
        throw ArchiveError(ErrorKind::NotArchive,
                           name + " is not a kittiwake archive: it holds other tables");
      }
      return false;
    }
  } catch (const ArchiveError& error) {
    if (error.Kind() == ErrorKind::NotArchive &&
        std::string_view(error.what()).find(" is not a kittiwake archive") == std::string::npos) {
      throw ArchiveError(ErrorKind::NotArchive,
                         name + " is not a kittiwake archive (" + error.what() + ")");
    }
    throw;
  }
  if (SettingOf(db, "format") != kFormatName) {
    throw ArchiveError(ErrorKind::NotArchive, name + " is not a kittiwake archive");
  }
  const std::string version = SettingOf(db, "schema_version");
  if (version != std::to_string(kSchemaVersion)) {
    throw ArchiveError(ErrorKind::NotArchive,
                       name + " has archive format " + version + ", which this program (format " +
                           std::to_string(kSchemaVersion) + ") does not know");
  }
  return true;
}

std::int64_t Count(SqlConnection& db, std::string_view sql) {
  auto query = db.Prepare(sql);
  return query->Next() && !query->IsNull(0) ? query->Int(0) : 0;
}

// The beacons a query selects with their times, as SQL over the fixed
// parts below; the values go in as parameters in the order BindQuery binds
// them.
std::string SelectBeacons(const BeaconQuery& q) {
  std::string bounds;
  if (!q.from.empty() || !q.to.empty()) {
    bounds = " WHERE t <> ''";
    if (!q.from.empty()) {
      bounds += " AND t >= ?";
    }
    if (!q.to.empty()) {
      bounds += " AND t <= ?";
    }
  }
  if (q.stations.empty()) {
    return "SELECT t, frame, id FROM (SELECT first_rx_time AS t, frame, id FROM beacon) AS b" +
           bounds;
  }
  std::string calls;
  for (std::size_t i = 0; i < q.stations.size(); ++i) {
    calls += i == 0 ? "?" : ", ?";
  }
  return "SELECT t, frame, id FROM ("
         "SELECT COALESCE(MIN(NULLIF(r.rx_time, '')), '') AS t, b.frame AS frame, b.id AS id "
         "FROM reception AS r JOIN beacon AS b ON b.id = r.beacon_id "
         "WHERE r.station_id IN (SELECT id FROM station WHERE call IN (" +
         calls + ")) GROUP BY b.id) AS b" + bounds;
}

// The texts bound stay in `values` until the statement has run.
void BindQuery(SqlStatement& statement, const BeaconQuery& q, std::vector<std::string>& values) {
  values.clear();
  for (const std::string& call : q.stations) {
    values.push_back(NormalizeStation(call));
  }
  if (!q.from.empty()) {
    values.push_back(BytesToUtf8(q.from));
  }
  if (!q.to.empty()) {
    values.push_back(BytesToUtf8(q.to));
  }
  int index = 0;
  for (const std::string& value : values) {
    statement.BindText(++index, value);
  }
}

}  // namespace

std::unique_ptr<Archive> Archive::Open(const ArchiveLocation& location, Access access,
                                       std::chrono::milliseconds lockWait) {
  auto db = Connect(location, access, lockWait);
  const bool present = CheckArchive(*db, location.display);
  if (!present && access == Access::Read) {
    throw ArchiveError(ErrorKind::NotArchive, location.display + " holds no archive");
  }
  if (db->Dialect() == SqlDialect::Postgres && access == Access::Import) {
    // An import's staging table (some 30 MB a batch) stays in the session's
    // memory for temporary tables, which can only be sized before the
    // session's first temporary table.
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
  return std::unique_ptr<Archive>(new Archive(std::move(db), location.display, lockWait, present));
}

Archive::Archive(std::unique_ptr<SqlConnection> db, std::string name,
                 std::chrono::milliseconds lockWait, bool present)
    : db_(std::move(db)), name_(std::move(name)), lockWait_(lockWait), schemaPresent_(present) {}

Archive::~Archive() = default;

std::unique_ptr<ImportSession> Archive::BeginImport(std::string_view station) {
  return std::unique_ptr<ImportSession>(new ImportSession(*this, NormalizeStation(station)));
}

void Archive::ForEachBeacon(const BeaconQuery& query,
                            const std::function<void(const ArchivedBeacon&)>& visit) {
  auto statement = db_->Prepare(SelectBeacons(query) + " ORDER BY t, id");
  std::vector<std::string> values;
  BindQuery(*statement, query, values);
  std::string time;
  while (statement->Next()) {
    const std::string_view stored = statement->Text(0);
    // Plain ASCII (every time a station writes) needs no conversion.
    bool ascii = true;
    for (const char c : stored) {
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
      time.assign(stored);
    } else {
      time = Utf8ToBytes(stored);
    }
    visit(ArchivedBeacon{time, statement->Blob(1)});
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
  stats.beacons = Count(db, "SELECT COUNT(*) FROM beacon");
  stats.receptions = Count(db, "SELECT COUNT(*) FROM reception");
  stats.otherFrames = Count(db, "SELECT COUNT(*) FROM reception WHERE other_frame_id IS NOT NULL");
  stats.stations = Count(db, "SELECT COUNT(*) FROM station");
  {
    auto range = db.Prepare("SELECT MIN(rx_time), MAX(rx_time) FROM reception WHERE rx_time <> ''");
    if (range->Next() && !range->IsNull(0)) {
      stats.firstReception = Utf8ToBytes(range->Text(0));
      stats.lastReception = Utf8ToBytes(range->Text(1));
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
    station.call = std::string(per->Text(1));
    station.receptions = per->Int(2);
    station.beacons = per->Int(3);
    const auto found = onlyHere.find(per->Int(0));
    station.onlyHere = found != onlyHere.end() ? found->second : 0;
    stats.perStation.push_back(std::move(station));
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
  return log + ": " + std::to_string(beacons) + " beacons, " + std::to_string(newBeacons) +
         " new, " + std::to_string(beacons - newBeacons) + " already in the archive";
}

std::string NormalizeStation(std::string_view call) {
  std::string out;
  for (const char c : call) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      throw ArchiveError("a station's call sign must not hold control characters");
    }
    out.push_back(b < 0x80 ? static_cast<char>(std::toupper(b)) : c);
  }
  // Blanks around a call sign are typing, not part of it.
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) {
    throw ArchiveError("a station's call sign must not be empty");
  }
  out.erase(0, first);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string TimeBound(std::string_view text, bool upper) {
  // Digits ('9') and the punctuation a full time has, position by position.
  static constexpr std::string_view kPattern = "9999-99-99 99:99:99";
  static constexpr std::string_view kEarliest = "0000-01-01 00:00:00";
  static constexpr std::string_view kLatest = "9999-12-31 23:59:59";
  if (text.size() != 10 && text.size() != 13 && text.size() != 16 && text.size() != 19) {
    return {};
  }
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char want = kPattern[i];
    char c = text[i];
    if (i == 10 && c == 'T') {
      c = ' ';
    }
    if (want == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != want) {
      return {};
    }
    out.push_back(c);
  }
  out += (upper ? kLatest : kEarliest).substr(out.size());
  return out;
}

}  // namespace kw::archive
