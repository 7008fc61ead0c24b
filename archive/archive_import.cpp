// Import: the log is read by the program's reader; every frame goes into a
// staging table in batches (COPY in PostgreSQL), and a few set-wise
// statements, the same for both databases, merge each batch into the
// archive. Beacons are matched by their frame bytes, receptions by beacon,
// station and reception time, so a log imported again, under any name or
// from a recording that has grown since, adds only what is new.

#include <nettle/sha2.h>

#include <array>

#include "archive.h"
#include "beacon_decoder.h"
#include "byte_text.h"
#include "channel_columns.h"
#include "frame.h"
#include "kiss_log_reader.h"
#include "schema.h"

namespace kw::archive {
namespace {

// Rows per batch: large enough that the statements per batch cost little,
// small enough that the staging table stays in memory.
constexpr std::size_t kBatchRows = 50'000;

// Any constant: it names the import lock among the database's advisory locks.
constexpr std::int64_t kImportLockKey = 0x4B57'4152'4348'4956;  // "KWARCHIV"

constexpr std::string_view kStaging = "kw_staging";

std::string ChannelList(std::string_view prefix) {
  std::string list;
  for (const std::string_view column : kChannelColumns) {
    list += ", ";
    list += prefix;
    list += column;
  }
  return list;
}

std::vector<std::string> StagingColumns() {
  std::vector<std::string> columns = {"seq",  "is_beacon",  "byte_offset", "rx_time",
                                      "frame", "raw_length", "digest"};
  for (const std::string_view column : kChannelColumns) {
    columns.emplace_back(column);
  }
  return columns;
}

std::vector<SqlType> StagingTypes() {
  std::vector<SqlType> types = {SqlType::Int,  SqlType::Int, SqlType::Int, SqlType::Text,
                                SqlType::Blob, SqlType::Int, SqlType::Blob};
  types.resize(types.size() + kChannelColumns.size(), SqlType::Double);
  return types;
}

std::string CreateStaging(SqlDialect dialect) {
  std::string sql = "CREATE TEMP TABLE kw_staging (seq BIGINT NOT NULL, is_beacon BIGINT NOT NULL, "
                    "byte_offset BIGINT NOT NULL, rx_time {TIME} NOT NULL, frame {BLOB} NOT NULL, "
                    "raw_length BIGINT NOT NULL, digest {BLOB}";
  for (const std::string_view column : kChannelColumns) {
    sql += ", " + std::string(column) + " {REAL}";
  }
  sql += dialect == SqlDialect::Postgres ? ") ON COMMIT DROP" : ")";
  return ForDialect(sql, dialect);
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
    throw ArchiveError(std::string(table) + " row for " + std::string(value) + " is missing");
  }
  return select->Int(0);
}

}  // namespace

// Collects the frames of one log into the staging table and merges them
// into the archive every kBatchRows frames.
class ImportSession::Batch final : public FrameSink {
 public:
  Batch(SqlConnection& db, std::int64_t stationId, std::int64_t logId)
      : db_(db), stationId_(stationId), logId_(logId) {
    const std::string channels = ChannelList("");
    newBeacons_ = db.Prepare(
        "INSERT INTO beacon (frame, first_rx_time" + channels + ") SELECT frame, rx_time" +
        channels + " FROM kw_staging WHERE is_beacon = 1 ORDER BY seq ON CONFLICT DO NOTHING");
    earlierTimes_ = db.Prepare(
        "UPDATE beacon SET first_rx_time = s.t FROM ("
        "SELECT frame, MIN(rx_time) AS t FROM kw_staging WHERE is_beacon = 1 AND rx_time <> '' "
        "GROUP BY frame) AS s "
        "WHERE beacon.frame = s.frame AND (beacon.first_rx_time = '' OR s.t < beacon.first_rx_time)");
    newOthers_ = db.Prepare(
        "INSERT INTO other_frame (digest, raw, raw_length) SELECT digest, frame, raw_length "
        "FROM kw_staging WHERE is_beacon = 0 ORDER BY seq ON CONFLICT DO NOTHING");
    newReceptions_ = db.Prepare(
        "INSERT INTO reception (beacon_id, other_frame_id, station_id, rx_time, source_log_id, "
        "byte_offset) SELECT b.id, o.id, ?, s.rx_time, ?, s.byte_offset FROM kw_staging AS s "
        "LEFT JOIN beacon AS b ON s.is_beacon = 1 AND b.frame = s.frame "
        "LEFT JOIN other_frame AS o ON s.is_beacon = 0 AND o.digest = s.digest "
        "WHERE true ORDER BY s.seq ON CONFLICT DO NOTHING");
  }

  void OnFrame(const Frame& frame) override {
    switch (frame.Kind) {
      case FrameKind::Empty:
      case FrameKind::Timestamp:
        return;  // nothing received; a time stamp lives on in the times it sets
      case FrameKind::Beacon:
        AddBeacon(frame);
        break;
      case FrameKind::Other:
      case FrameKind::TooLong:
        AddOther(frame);
        break;
    }
    if (++rows_ == kBatchRows) {
      Flush();
    }
  }

  void Flush() {
    if (rows_ == 0) {
      return;
    }
    if (loader_) {
      loader_->Finish();
      loader_.reset();
    }
    if (db_.Dialect() == SqlDialect::Postgres) {
      // Without figures on the staging table the planner may scan the whole
      // archive for every batch instead of using its indexes.
      db_.Execute("ANALYZE kw_staging");
    }
    summary.newBeacons += static_cast<std::uint64_t>(newBeacons_->Execute());
    earlierTimes_->Execute();
    if (others_ > 0) {
      newOthers_->Execute();
    }
    newReceptions_->BindInt(1, stationId_);
    newReceptions_->BindInt(2, logId_);
    summary.newReceptions += static_cast<std::uint64_t>(newReceptions_->Execute());
    db_.Execute(db_.Dialect() == SqlDialect::Postgres ? "TRUNCATE kw_staging"
                                                      : "DELETE FROM kw_staging");
    rows_ = 0;
    others_ = 0;
  }

  LogImportSummary summary;

 private:
  BulkInsert& Loader() {
    if (!loader_) {
      static const std::vector<std::string> columns = StagingColumns();
      static const std::vector<SqlType> types = StagingTypes();
      loader_ = db_.BeginBulkInsert(kStaging, columns, types);
    }
    return *loader_;
  }

  void Common(const Frame& frame, bool beacon) {
    BulkInsert& row = Loader();
    row.Int(static_cast<std::int64_t>(++seq_));
    row.Int(beacon ? 1 : 0);
    row.Int(static_cast<std::int64_t>(frame.Offset));
    if (frame.RxTime != lastTime_) {
      lastTime_.assign(frame.RxTime);
      lastTimeText_ = BytesToUtf8(frame.RxTime);
    }
    row.Text(lastTimeText_);
  }

  void AddBeacon(const Frame& frame) {
    ++summary.beacons;
    Common(frame, true);
    BulkInsert& row = Loader();
    row.Blob(frame.Data());
    row.Int(static_cast<std::int64_t>(frame.RawLength));
    row.Null();
    DecodeChannels(*frame.Cells, values_);
    for (const ChannelValue& value : values_) {
      row.Double(AsDouble(value));
    }
    row.EndRow();
  }

  void AddOther(const Frame& frame) {
    ++summary.otherFrames;
    ++others_;
    Common(frame, false);
    BulkInsert& row = Loader();
    // The frame as it stands in the log: what the station received, escapes
    // and all (the first Frame::kHeldRaw bytes of a longer one).
    row.Blob(frame.Raw);
    row.Int(static_cast<std::int64_t>(frame.RawLength));
    // Identified by the bytes kept and the full length.
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_ctx context;
    sha256_init(&context);
    std::array<std::uint8_t, 8> length{};
    for (std::size_t i = 0; i < length.size(); ++i) {
      length[i] = static_cast<std::uint8_t>(frame.RawLength >> (8 * i));
    }
    sha256_update(&context, length.size(), length.data());
    sha256_update(&context, frame.Raw.size(), frame.Raw.data());
    sha256_digest(&context, digest.size(), digest.data());
    row.Blob(digest);
    for (std::size_t k = 0; k < kChannelColumns.size(); ++k) {
      row.Null();
    }
    row.EndRow();
  }

  SqlConnection& db_;
  std::int64_t stationId_;
  std::int64_t logId_;
  std::unique_ptr<SqlStatement> newBeacons_;
  std::unique_ptr<SqlStatement> earlierTimes_;
  std::unique_ptr<SqlStatement> newOthers_;
  std::unique_ptr<SqlStatement> newReceptions_;
  std::unique_ptr<BulkInsert> loader_;
  std::size_t rows_ = 0;
  std::size_t others_ = 0;
  std::uint64_t seq_ = 0;
  std::string lastTime_;
  std::string lastTimeText_;
  ChannelValues values_{};
};

ImportSession::ImportSession(Archive& archive, std::string station)
    : archive_(archive), station_(std::move(station)) {
  SqlConnection& db = *archive_.db_;
  const auto waitMs = archive_.lockWait_.count();
  const std::string waited = std::to_string((waitMs + 999) / 1000) + " s";
  try {
    if (db.Dialect() == SqlDialect::Sqlite) {
      // Takes the write lock now (waiting as long as the busy timeout), not
      // at the first write half-way through a log.
      db.Execute("BEGIN IMMEDIATE");
    } else {
      db.Execute("BEGIN");
      auto timeout = db.Prepare("SELECT set_config('lock_timeout', ?, true)");
      timeout->BindText(1, std::to_string(waitMs) + "ms");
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
      info->BindText(2, std::to_string(kSchemaVersion));
      info->Execute();
      auto channel = db.Prepare(
          "INSERT INTO channel (idx, column_name, caption, unit, channel_group) "
          "VALUES (?, ?, ?, ?, ?)");
      for (const ChannelInfo& info_ : kChannelTable) {
        channel->BindInt(1, info_.index);
        channel->BindText(2, kChannelColumns[static_cast<std::size_t>(info_.index)]);
        channel->BindText(3, info_.caption);
        channel->BindText(4, info_.unit);
        channel->BindText(5, GroupName(info_.group));
        channel->Execute();
      }
    }
    db.Execute(CreateStaging(db.Dialect()));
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
      if (archive_.db_->Dialect() == SqlDialect::Sqlite) {
        archive_.db_->Execute("DROP TABLE IF EXISTS temp.kw_staging");
      }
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
  Batch batch(db, stationId_, IdOf(db, "source_log", "name", name));
  batch.summary.log = log.filename().string();
  KissLogReader reader;
  reader.AddSink(batch);
  const ReadResult result = reader.ReadFile(log);
  if (!result.Ok()) {
    throw ArchiveError(ErrorKind::Unreadable, result.Error);
  }
  batch.Flush();
  return batch.summary;
}

void ImportSession::Commit() {
  SqlConnection& db = *archive_.db_;
  if (db.Dialect() == SqlDialect::Sqlite) {
    db.Execute("DROP TABLE temp.kw_staging");
  }
  db.Execute("COMMIT");
  open_ = false;
  archive_.schemaPresent_ = true;
}

}  // namespace kw::archive
