#include "schema.h"

#include <array>
#include <iterator>
#include <vector>

#include "channel_columns.h"

namespace kw::archive {
namespace {

// The tables in which an archive keeps its data: another program's tables
// of these names on a server would be mistaken for an archive's.
constexpr std::array<std::string_view, 2> kDataTables = {"beacon", "reception"};

std::vector<std::string> TableStatements() {
  std::string beacon =
      "CREATE TABLE beacon (\n"
      "  id {ID},\n"
      "  frame {BLOB} NOT NULL,\n"
      "  frame_key BIGINT NOT NULL,\n"
      "  first_rx_time {TIME} NOT NULL";
  for (const std::string_view column : kChannelColumns) {
    beacon += ",\n  " + std::string(column) + " {REAL} NOT NULL";
  }
  beacon += "\n)";

  return {
      "CREATE TABLE archive_info (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
      "CREATE TABLE channel (\n"
      "  idx BIGINT PRIMARY KEY,\n"
      "  column_name TEXT NOT NULL UNIQUE,\n"
      "  caption TEXT NOT NULL,\n"
      "  unit TEXT NOT NULL,\n"
      "  channel_group TEXT NOT NULL\n"
      ")",
      "CREATE TABLE station (id {ID}, call TEXT NOT NULL UNIQUE)",
      "CREATE TABLE source_log (id {ID}, name TEXT NOT NULL UNIQUE)",
      beacon,
      std::string(kBeaconKeyIndex),
      "CREATE INDEX beacon_by_first_rx ON beacon (first_rx_time, id)",
      "CREATE TABLE other_frame (\n"
      "  id {ID},\n"
      "  digest {BLOB} NOT NULL UNIQUE,\n"
      "  raw {BLOB} NOT NULL,\n"
      "  raw_length BIGINT NOT NULL\n"
      ")",
      // The ids refer to beacon, other_frame, station and source_log. The
      // import keeps them right; foreign keys would make PostgreSQL check
      // every row of a million-row import one by one.
      "CREATE TABLE reception (\n"
      "  id {ID},\n"
      "  beacon_id BIGINT,\n"
      "  other_frame_id BIGINT,\n"
      "  station_id BIGINT NOT NULL,\n"
      "  rx_time {TIME} NOT NULL,\n"
      "  source_log_id BIGINT NOT NULL,\n"
      "  byte_offset BIGINT NOT NULL,\n"
      "  CHECK ((beacon_id IS NULL) <> (other_frame_id IS NULL))\n"
      ")",
      // A reception is the same frame from the same station at the same time.
      // (Each statement is two literals joined, not a missing comma.)
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "CREATE UNIQUE INDEX reception_of_beacon ON reception (beacon_id, station_id, rx_time)"
      " WHERE beacon_id IS NOT NULL",
      "CREATE UNIQUE INDEX reception_of_other ON reception (other_frame_id, station_id, rx_time)"
      " WHERE other_frame_id IS NOT NULL",
  };
}

// What reading and importing need of a server's role. An import adds rows
// to every table but the two its creation fills, moves first receptions
// of beacons earlier, and takes ids from the id columns' sequences, setting
// them ahead for a block of ids.
constexpr Grant kReading[] = {
    {"archive_info", "SELECT"}, {"channel", "SELECT"},     {"station", "SELECT"},   {"source_log", "SELECT"},
    {"beacon", "SELECT"},       {"other_frame", "SELECT"}, {"reception", "SELECT"},
};
constexpr Grant kImporting[] = {
    {"station", "INSERT"},      {"source_log", "INSERT"},      {"beacon", "INSERT"},
    {"other_frame", "INSERT"},  {"reception", "INSERT"},       {"beacon", "UPDATE"},
    {"station", "USAGE", true}, {"source_log", "USAGE", true}, {"other_frame", "USAGE", true},
    {"beacon", "UPDATE", true}, {"reception", "UPDATE", true},
};

// "role kw lacks privileges on the archive: SELECT on beacon, reception;
// UPDATE on the id sequence of beacon"
void CheckAccess(SqlConnection& db, const std::string& name, Workload work) {
  std::vector<Grant> needed(std::begin(kReading), std::end(kReading));
  if (work == Workload::Importing) {
    needed.insert(needed.end(), std::begin(kImporting), std::end(kImporting));
  }
  const AccessCheck check = db.CheckAccess(needed);
  if (check.Lacking.empty()) {
    return;
  }
  std::string lacking;
  for (std::size_t i = 0; i < check.Lacking.size(); ++i) {
    const Grant& grant = check.Lacking[i];
    const bool sameKind = i > 0 && check.Lacking[i - 1].Privilege == grant.Privilege &&
                          check.Lacking[i - 1].OfIdSequence == grant.OfIdSequence;
    if (sameKind) {
      lacking += ", ";
    } else {
      lacking += (i == 0 ? "" : "; ") + std::string(grant.Privilege) +
                 (grant.OfIdSequence ? " on the id sequence of " : " on ");
    }
    lacking += grant.Table;
  }
  throw ArchiveError(ErrorKind::Denied,
                     Problem::Said(name, work == Workload::Importing ? Action::Write : Action::Read,
                                   "role " + check.Role + " lacks privileges on the archive: " + lacking));
}

std::string SettingOf(SqlConnection& db, std::string_view key) {
  auto query = db.Prepare("SELECT value FROM archive_info WHERE key = ?");
  query->BindText(1, key);
  return query->Next() ? std::string(query->Text(0)) : std::string();
}

}  // namespace

std::string WithTypes(std::string_view sql, const SqlConnection& db) {
  struct Word {
    std::string_view Name;
    ColumnType Type;
  };
  static constexpr Word kWords[] = {
      {"{ID}", ColumnType::Id},
      {"{BLOB}", ColumnType::Bytes},
      {"{REAL}", ColumnType::Real},
      {"{TIME}", ColumnType::Time},
  };
  std::string out(sql);
  for (const Word& word : kWords) {
    const std::string_view with = db.TypeName(word.Type);
    for (std::size_t at = out.find(word.Name); at != std::string::npos; at = out.find(word.Name, at)) {
      out.replace(at, word.Name.size(), with);
      at += with.size();
    }
  }
  return out;
}

bool FindArchive(SqlConnection& db, const std::string& name, Workload work) {
  bool present = false;
  bool foreign = false;
  try {
    present = db.HasTable("archive_info");
    foreign = !present && db.HasForeignTables(kDataTables);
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
  CheckAccess(db, name, work);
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

void CreateArchive(SqlConnection& db) {
  for (const std::string& statement : TableStatements()) {
    db.Execute(WithTypes(statement, db));
  }
  auto info = db.Prepare("INSERT INTO archive_info (key, value) VALUES (?, ?)");
  info->BindText(1, "format");
  info->BindText(2, kFormatName);
  info->Execute();
  info->BindText(1, "schema_version");
  const std::string version = std::to_string(kSchemaVersion);
  info->BindText(2, version);
  info->Execute();
  auto channel = db.Prepare(
      "INSERT INTO channel (idx, column_name, caption, unit, channel_group) "
      "VALUES (?, ?, ?, ?, ?)");
  for (const ChannelInfo& row : kChannelTable) {
    channel->BindInt(1, row.Index);
    channel->BindText(2, kChannelColumns[static_cast<std::size_t>(row.Index)]);
    channel->BindText(3, row.Caption);
    channel->BindText(4, row.Unit);
    channel->BindText(5, GroupName(row.Group));
    channel->Execute();
  }
}

}  // namespace kw::archive
