// Import. The log is read by the program's reader; every frame that a
// station received is merged into the archive:
//
//   beacon     found by its frame_key (a 64-bit hash of the 205 bytes) and
//              then its bytes; added when new, its first reception time
//              moved earlier when this reception is earlier
//   other      found by the SHA-256 digest of its bytes; added when new
//   reception  added unless the archive has it already: the same frame
//              from the same station at the same reception time
//
// so a log imported again, under any name, or a recording that has grown
// since, adds only what is new. Beacons are unique by their bytes because
// imports are serialised by the import lock (archive.h).
//
// Two ways to merge, the same tables and the same matching rules:
// SQLite runs in-process, so a statement per frame costs microseconds;
// a server costs a round trip per statement, so frames go to a staging
// table by COPY and a few set-wise statements merge each batch.

#include <nettle/sha2.h>
#include <xxhash.h>

#include <array>
#include <bit>
#include <charconv>

#include "archive.h"
#include "beacon_decoder.h"
#include "byte_text.h"
#include "channel_columns.h"
#include "frame.h"
#include "kiss_log_reader.h"
#include "schema.h"

namespace kw::archive {
namespace {

// Rows per staging batch: large enough that the statements per batch cost
// little, small enough that the staging table stays in memory.
constexpr std::size_t kBatchRows = 50'000;

// Any constant: it names the import lock among the server's advisory locks.
constexpr std::int64_t kImportLockKey = 0x4B57'4152'4348'4956;  // "KWARCHIV"

std::string ChannelList(std::string_view prefix) {
  std::string list;
  for (const std::string_view column : kChannelColumns) {
    list += ", ";
    list += prefix;
    list += column;
  }
  return list;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

std::int64_t IdOf(SqlConnection& db, std::string_view table, std::string_view column,
                  std::string_view value) {
  auto insert = db.Prepare("INSERT INTO " + std::string(table) + " (" + std::string(column) +
                           ") VALUES (?) ON CONFLICT DO NOTHING");
  insert->BindText(1, value);
  insert->Execute();
  auto select = db.Prepare("SELECT id FROM " + std::string(table) + " WHERE " +
                           std::string(column) + " = ?");
  select->BindText(1, value);
  if (!select->Next()) {
    throw ArchiveError(std::string(table) + " has no row for " + std::string(value));
  }
  return select->Int(0);
}

// One received frame, ready to merge.
struct Received {
  bool beacon = false;
  std::uint64_t offset = 0;
  std::string_view rxTime;                 // as stored: UTF-8
  std::span<const std::uint8_t> bytes;     // beacon: its 205 bytes; other: as in the log
  std::uint64_t rawLength = 0;             // other: the full length in the log
  std::int64_t key = 0;                    // beacon: frame_key
  std::span<const std::uint8_t> digest;    // other: SHA-256 of length and bytes
  const ChannelValues* values = nullptr;   // beacon
};

class Merge {
 public:
  virtual ~Merge() = default;
  virtual void Add(const Received& frame) = 0;
  virtual void Finish() = 0;
  std::uint64_t newBeacons = 0;
  std::uint64_t newReceptions = 0;
};

// A statement per frame.
class RowMerge final : public Merge {
 public:
  RowMerge(SqlConnection& db, std::int64_t stationId, std::int64_t logId)
      : stationId_(stationId), logId_(logId) {
    const std::string channels = ChannelList("");
    std::string marks;
    for (std::size_t k = 0; k < kChannelColumns.size(); ++k) {
      marks += ", ?";
    }
    findBeacon_ = db.Prepare("SELECT id, frame, first_rx_time FROM beacon WHERE frame_key = ?");
    addBeacon_ = db.Prepare("INSERT INTO beacon (frame, frame_key, first_rx_time" + channels +
                            ") VALUES (?, ?, ?" + marks + ") RETURNING id");
    earlier_ = db.Prepare("UPDATE beacon SET first_rx_time = ? WHERE id = ?");
    addOther_ = db.Prepare(
        "INSERT INTO other_frame (digest, raw, raw_length) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
    findOther_ = db.Prepare("SELECT id FROM other_frame WHERE digest = ?");
    addReception_ = db.Prepare(
        "INSERT INTO reception (beacon_id, other_frame_id, station_id, rx_time, source_log_id, "
        "byte_offset) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
  }

  void Add(const Received& frame) override {
    if (frame.beacon) {
      addReception_->BindInt(1, BeaconId(frame));
      addReception_->BindNull(2);
    } else {
      addReception_->BindNull(1);
      addReception_->BindInt(2, OtherId(frame));
    }
    addReception_->BindInt(3, stationId_);
    addReception_->BindText(4, frame.rxTime);
    addReception_->BindInt(5, logId_);
    addReception_->BindInt(6, static_cast<std::int64_t>(frame.offset));
    newReceptions += static_cast<std::uint64_t>(addReception_->Execute());
  }

  void Finish() override {}

 private:
  std::int64_t BeaconId(const Received& frame) {
    findBeacon_->BindInt(1, frame.key);
    while (findBeacon_->Next()) {
      const auto stored = findBeacon_->Blob(1);
      if (!std::equal(stored.begin(), stored.end(), frame.bytes.begin(), frame.bytes.end())) {
        continue;  // another beacon with the same hash
      }
      const std::int64_t id = findBeacon_->Int(0);
      const std::string_view first = findBeacon_->Text(2);
      const bool earlier = !frame.rxTime.empty() && (first.empty() || frame.rxTime < first);
      findBeacon_->Reset();
      if (earlier) {
        earlier_->BindText(1, frame.rxTime);
        earlier_->BindInt(2, id);
        earlier_->Execute();
      }
      return id;
    }
    findBeacon_->Reset();
    addBeacon_->BindBlob(1, frame.bytes);
    addBeacon_->BindInt(2, frame.key);
    addBeacon_->BindText(3, frame.rxTime);
    int index = 3;
    for (const ChannelValue& value : *frame.values) {
      addBeacon_->BindDouble(++index, AsDouble(value));
    }
    addBeacon_->Next();
    const std::int64_t id = addBeacon_->Int(0);
    addBeacon_->Reset();
    ++newBeacons;
    return id;
  }

  std::int64_t OtherId(const Received& frame) {
    addOther_->BindBlob(1, frame.digest);
    addOther_->BindBlob(2, frame.bytes);
    addOther_->BindInt(3, static_cast<std::int64_t>(frame.rawLength));
    addOther_->Execute();
    findOther_->BindBlob(1, frame.digest);
    findOther_->Next();
    const std::int64_t id = findOther_->Int(0);
    findOther_->Reset();
    return id;
  }

  std::int64_t stationId_;
  std::int64_t logId_;
  std::unique_ptr<SqlStatement> findBeacon_;
  std::unique_ptr<SqlStatement> addBeacon_;
  std::unique_ptr<SqlStatement> earlier_;
  std::unique_ptr<SqlStatement> addOther_;
  std::unique_ptr<SqlStatement> findOther_;
  std::unique_ptr<SqlStatement> addReception_;
};

// Staging batches merged by set-wise statements. The statements are plain
// SQL that SQLite runs as well; only the staging table's life differs.
class BatchMerge final : public Merge {
 public:
  BatchMerge(SqlConnection& db, std::int64_t stationId, std::int64_t logId)
      : db_(db), stationId_(stationId), logId_(logId) {
    const std::string channels = ChannelList("");
    const std::string staged = ChannelList("s.");
    // The first occurrence in the batch of each beacon the archive lacks.
    newBeacons_ = db.Prepare(
        "INSERT INTO beacon (frame, frame_key, first_rx_time" + channels +
        ") SELECT s.frame, s.frame_key, s.rx_time" + staged +
        " FROM kw_staging AS s JOIN (SELECT MIN(seq) AS seq FROM kw_staging WHERE is_beacon = 1"
        " GROUP BY frame_key, frame) AS firsts ON firsts.seq = s.seq"
        " WHERE NOT EXISTS (SELECT 1 FROM beacon AS b"
        " WHERE b.frame_key = s.frame_key AND b.frame = s.frame) ORDER BY s.seq");
    earlier_ = db.Prepare(
        "UPDATE beacon SET first_rx_time = s.t FROM ("
        "SELECT frame_key, frame, MIN(rx_time) AS t FROM kw_staging"
        " WHERE is_beacon = 1 AND rx_time <> '' GROUP BY frame_key, frame) AS s"
        " WHERE beacon.frame_key = s.frame_key AND beacon.frame = s.frame"
        " AND (beacon.first_rx_time = '' OR s.t < beacon.first_rx_time)");
    newOthers_ = db.Prepare(
        "INSERT INTO other_frame (digest, raw, raw_length) SELECT digest, frame, raw_length "
        "FROM kw_staging WHERE is_beacon = 0 ORDER BY seq ON CONFLICT DO NOTHING");
    newReceptions_ = db.Prepare(
        "INSERT INTO reception (beacon_id, other_frame_id, station_id, rx_time, source_log_id, "
        "byte_offset) SELECT b.id, o.id, ?, s.rx_time, ?, s.byte_offset FROM kw_staging AS s "
        "LEFT JOIN beacon AS b ON s.is_beacon = 1 AND b.frame_key = s.frame_key "
        "AND b.frame = s.frame "
        "LEFT JOIN other_frame AS o ON s.is_beacon = 0 AND o.digest = s.digest "
        "WHERE true ORDER BY s.seq ON CONFLICT DO NOTHING");
  }

  void Add(const Received& frame) override {
    BulkInsert& row = Loader();
    row.Int(static_cast<std::int64_t>(++seq_));
    row.Int(frame.beacon ? 1 : 0);
    row.Int(static_cast<std::int64_t>(frame.offset));
    row.Text(frame.rxTime);
    row.Blob(frame.bytes);
    row.Int(static_cast<std::int64_t>(frame.rawLength));
    row.Int(frame.key);
    if (frame.beacon) {
      row.Null();
      for (const ChannelValue& value : *frame.values) {
        row.Double(AsDouble(value));
      }
    } else {
      ++others_;
      row.Blob(frame.digest);
      for (std::size_t k = 0; k < kChannelColumns.size(); ++k) {
        row.Null();
      }
    }
    row.EndRow();
    if (++rows_ == kBatchRows) {
      Finish();
    }
  }

  void Finish() override {
    if (rows_ == 0) {
      return;
    }
    loader_->Finish();
    loader_.reset();
    // Without figures on the staging table the planner may scan the whole
    // archive for every batch instead of using its indexes.
    db_.Execute("ANALYZE kw_staging (seq, is_beacon, frame_key)");
    newBeacons += static_cast<std::uint64_t>(newBeacons_->Execute());
    earlier_->Execute();
    if (others_ > 0) {
      newOthers_->Execute();
    }
    newReceptions_->BindInt(1, stationId_);
    newReceptions_->BindInt(2, logId_);
    newReceptions += static_cast<std::uint64_t>(newReceptions_->Execute());
    db_.Execute(db_.Dialect() == SqlDialect::Postgres ? "TRUNCATE kw_staging"
                                                      : "DELETE FROM kw_staging");
    rows_ = 0;
    others_ = 0;
  }

  static std::string CreateStaging(SqlDialect dialect) {
    std::string sql =
        "CREATE TEMP TABLE kw_staging (seq BIGINT NOT NULL, is_beacon BIGINT NOT NULL, "
        "byte_offset BIGINT NOT NULL, rx_time {TIME} NOT NULL, frame {BLOB} NOT NULL, "
        "raw_length BIGINT NOT NULL, frame_key BIGINT NOT NULL, digest {BLOB}";
    for (const std::string_view column : kChannelColumns) {
      sql += ", " + std::string(column) + " {REAL}";
    }
    sql += dialect == SqlDialect::Postgres ? ") ON COMMIT DROP" : ")";
    return ForDialect(sql, dialect);
  }

 private:
  BulkInsert& Loader() {
    if (!loader_) {
      static const std::vector<std::string> columns = [] {
        std::vector<std::string> c = {"seq",        "is_beacon", "byte_offset", "rx_time",
                                      "frame",      "raw_length", "frame_key",  "digest"};
        c.insert(c.end(), kChannelColumns.begin(), kChannelColumns.end());
        return c;
      }();
      static const std::vector<SqlType> types = [] {
        std::vector<SqlType> t = {SqlType::Int,  SqlType::Int, SqlType::Int, SqlType::Text,
                                  SqlType::Blob, SqlType::Int, SqlType::Int, SqlType::Blob};
        t.resize(t.size() + kChannelColumns.size(), SqlType::Double);
        return t;
      }();
      loader_ = db_.BeginBulkInsert("kw_staging", columns, types);
    }
    return *loader_;
  }

  SqlConnection& db_;
  std::int64_t stationId_;
  std::int64_t logId_;
  std::unique_ptr<SqlStatement> newBeacons_;
  std::unique_ptr<SqlStatement> earlier_;
  std::unique_ptr<SqlStatement> newOthers_;
  std::unique_ptr<SqlStatement> newReceptions_;
  std::unique_ptr<BulkInsert> loader_;
  std::size_t rows_ = 0;
  std::size_t others_ = 0;
  std::uint64_t seq_ = 0;
};

bool UsesBatches(const SqlConnection& db) { return db.Dialect() == SqlDialect::Postgres; }

}  // namespace

std::int64_t FrameKey(std::span<const std::uint8_t> frame) {
  return std::bit_cast<std::int64_t>(XXH3_64bits(frame.data(), frame.size()));
}

// Turns the reader's frames into Received and hands them to the merge.
class ImportSession::Batch final : public FrameSink {
 public:
  Batch(Merge& merge, LogImportSummary& summary) : merge_(merge), summary_(summary) {}

  void OnFrame(const Frame& frame) override {
    Received r;
    r.offset = frame.Offset;
    switch (frame.Kind) {
      case FrameKind::Empty:
      case FrameKind::Timestamp:
        return;  // nothing received; a time stamp lives on in the times it sets
      case FrameKind::Beacon:
        ++summary_.beacons;
        r.beacon = true;
        r.bytes = frame.Data();
        r.rawLength = frame.RawLength;
        r.key = FrameKey(r.bytes);
        DecodeChannels(*frame.Cells, values_);
        r.values = &values_;
        break;
      case FrameKind::Other:
      case FrameKind::TooLong: {
        ++summary_.otherFrames;
        // The frame as it stands in the log, escapes and all: what the
        // station received (the first Frame::kHeldRaw bytes of a longer one).
        r.bytes = frame.Raw;
        r.rawLength = frame.RawLength;
        std::array<std::uint8_t, 8> length{};
        for (std::size_t i = 0; i < length.size(); ++i) {
          length[i] = static_cast<std::uint8_t>(frame.RawLength >> (8 * i));
        }
        sha256_ctx context;
        sha256_init(&context);
        sha256_update(&context, length.size(), length.data());
        sha256_update(&context, frame.Raw.size(), frame.Raw.data());
        sha256_digest(&context, digest_.size(), digest_.data());
        r.digest = digest_;
        break;
      }
    }
    if (frame.RxTime != lastTime_) {
      lastTime_.assign(frame.RxTime);
      lastTimeText_ = BytesToUtf8(frame.RxTime);
    }
    r.rxTime = lastTimeText_;
    merge_.Add(r);
  }

 private:
  Merge& merge_;
  LogImportSummary& summary_;
  ChannelValues values_{};
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest_{};
  std::string lastTime_;
  std::string lastTimeText_;
};

ImportSession::ImportSession(Archive& archive, std::string station)
    : archive_(archive), station_(std::move(station)) {
  SqlConnection& db = *archive_.db_;
  const auto waitMs = archive_.lockWait_.count();
  std::array<char, 32> seconds{};
  const auto end = std::to_chars(seconds.data(), seconds.data() + seconds.size(),
                                 static_cast<double>(waitMs) / 1000.0)
                       .ptr;
  const std::string waited = std::string(seconds.data(), end) + " s";
  try {
    if (db.Dialect() == SqlDialect::Sqlite) {
      // Takes the write lock now (waiting as long as the busy timeout), not
      // at the first write half-way through a log.
      db.Execute("BEGIN IMMEDIATE");
    } else {
      // Room for the sorts and hashes that merge a staging batch (some
      // 30 MB), which would otherwise go to disk in the server's default.
      db.Execute("BEGIN");
      db.Execute("SET LOCAL work_mem = '128MB'");
      auto timeout = db.Prepare("SELECT set_config('lock_timeout', ?, true)");
      const std::string timeoutText = std::to_string(waitMs) + "ms";
      timeout->BindText(1, timeoutText);
      timeout->Execute();
      auto lock = db.Prepare("SELECT pg_advisory_xact_lock(?)");
      lock->BindInt(1, kImportLockKey);
      lock->Execute();
      db.Execute("SET LOCAL lock_timeout = 0");
    }
  } catch (const ArchiveError& error) {
    if (db.Dialect() == SqlDialect::Postgres) {
      try {
        db.Execute("ROLLBACK");
      } catch (const ArchiveError&) {
      }
    }
    if (error.Kind() == ErrorKind::Locked) {
      throw ArchiveError(ErrorKind::Locked, archive_.name_ +
                                                " is locked by another import: gave up after " +
                                                waited);
    }
    throw;
  }
  try {
    // Another import may have made the tables while this one waited.
    if (!archive_.schemaPresent_ && !TableExists(db, "archive_info")) {
      for (const std::string& statement : SchemaStatements(db.Dialect())) {
        db.Execute(statement);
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
        channel->BindInt(1, row.index);
        channel->BindText(2, kChannelColumns[static_cast<std::size_t>(row.index)]);
        channel->BindText(3, row.caption);
        channel->BindText(4, row.unit);
        channel->BindText(5, GroupName(row.group));
        channel->Execute();
      }
    }
    if (UsesBatches(db)) {
      db.Execute(BatchMerge::CreateStaging(db.Dialect()));
    }
    stationId_ = IdOf(db, "station", "call", station_);
  } catch (...) {
    try {
      db.Execute("ROLLBACK");
    } catch (const ArchiveError&) {
    }
    throw;
  }
}

ImportSession::~ImportSession() {
  if (open_) {
    try {
      archive_.db_->Execute("ROLLBACK");
    } catch (const ArchiveError&) {
      // The connection is gone; the server or SQLite's journal rolls back.
    }
  }
}

LogImportSummary ImportSession::ImportLog(const std::filesystem::path& log) {
  SqlConnection& db = *archive_.db_;
  std::string name = log.filename().string();
  if (!IsUtf8(name)) {
    name = BytesToUtf8(name);
  }
  const std::int64_t logId = IdOf(db, "source_log", "name", name);
  std::unique_ptr<Merge> merge;
  if (UsesBatches(db)) {
    merge = std::make_unique<BatchMerge>(db, stationId_, logId);
  } else {
    merge = std::make_unique<RowMerge>(db, stationId_, logId);
  }
  LogImportSummary summary;
  summary.log = log.filename().string();
  Batch sink(*merge, summary);
  KissLogReader reader;
  reader.AddSink(sink);
  const ReadResult result = reader.ReadFile(log);
  if (!result.Ok()) {
    throw ArchiveError(ErrorKind::Unreadable, result.Error);
  }
  merge->Finish();
  summary.newBeacons = merge->newBeacons;
  summary.newReceptions = merge->newReceptions;
  return summary;
}

void ImportSession::Commit() {
  archive_.db_->Execute("COMMIT");
  open_ = false;
  archive_.schemaPresent_ = true;
}

}  // namespace kw::archive
