// Import: the log is read by the program's reader and every frame that a
// station received goes to the merge (frame_merge.h) of the archive's
// database, inside the session's one transaction.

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
#include "frame_merge.h"
#include "kiss_log_reader.h"
#include "schema.h"

namespace kw::archive {
namespace {

// Any constant: it names the import lock among the server's advisory locks.
constexpr std::int64_t kImportLockKey = 0x4B57'4152'4348'4956;  // "KWARCHIV"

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

std::int64_t IdOf(SqlConnection& db, std::string_view table, std::string_view column, std::string_view value) {
  auto insert = db.Prepare("INSERT INTO " + std::string(table) + " (" + std::string(column) +
                           ") VALUES (?) ON CONFLICT DO NOTHING");
  insert->BindText(1, value);
  insert->Execute();
  auto select = db.Prepare("SELECT id FROM " + std::string(table) + " WHERE " + std::string(column) + " = ?");
  select->BindText(1, value);
  if (!select->Next()) {
    throw ArchiveError(Problem::Said(std::string(table), Action::None, "has no row for " + std::string(value)));
  }
  return select->Int(0);
}

}  // namespace

std::int64_t FrameKey(std::span<const std::uint8_t> frame) {
  return std::bit_cast<std::int64_t>(XXH3_64bits(frame.data(), frame.size()));
}

// Turns the reader's frames into Received and hands them to the merge.
class ImportSession::Batch final : public FrameSink {
 public:
  Batch(FrameMerge& merge, LogImportSummary& summary) : merge_(merge), summary_(summary) {}

  void OnFrame(const Frame& frame) override {
    ReceivedFrame r;
    r.Offset = frame.Offset;
    switch (frame.Kind) {
      case FrameKind::Timestamp:
        return;  // it lives on in the times it sets
      case FrameKind::Beacon:
        ++summary_.Beacons;
        r.Beacon = true;
        r.Bytes = frame.Data();
        r.RawLength = frame.RawLength;
        r.Key = FrameKey(r.Bytes);
        DecodeChannels(*frame.Cells, values_);
        r.Values = &values_;
        break;
      case FrameKind::Empty:  // the station's TNC wrote it: kept like any other frame
      case FrameKind::Other:
      case FrameKind::TooLong: {
        ++summary_.OtherFrames;
        // The frame as it stands in the log, escapes and all: what the
        // station received (the first Frame::kHeldRaw bytes of a longer one).
        r.Bytes = frame.Raw;
        r.RawLength = frame.RawLength;
        std::array<std::uint8_t, 8> length{};
        for (std::size_t i = 0; i < length.size(); ++i) {
          length[i] = static_cast<std::uint8_t>(frame.RawLength >> (8 * i));
        }
        sha256_ctx context;
        sha256_init(&context);
        sha256_update(&context, length.size(), length.data());
        sha256_update(&context, frame.Raw.size(), frame.Raw.data());
        sha256_digest(&context, digest_.size(), digest_.data());
        r.Digest = digest_;
        break;
      }
    }
    if (frame.RxTime != lastTime_) {
      lastTime_.assign(frame.RxTime);
      lastTimeText_ = BytesToUtf8(frame.RxTime);
    }
    r.RxTime = lastTimeText_;
    merge_.Add(r);
  }

 private:
  FrameMerge& merge_;
  LogImportSummary& summary_;
  ChannelValues values_{};
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest_{};
  std::string lastTime_;
  std::string lastTimeText_;
};

ImportSession::ImportSession(Archive& archive, std::string station) : archive_(archive), station_(std::move(station)) {
  SqlConnection& db = *archive_.db_;
  const auto waitMs = archive_.lockWait_.count();
  std::array<char, 32> seconds{};
  const auto end =
      std::to_chars(seconds.data(), seconds.data() + seconds.size(), static_cast<double>(waitMs) / 1000.0).ptr;
  const std::string waited = std::string(seconds.data(), end) + " s";
  try {
    if (db.Dialect() == SqlDialect::Sqlite) {
      // Takes the write lock now (waiting as long as the busy timeout), not
      // at the first write half-way through a log.
      db.Execute("BEGIN IMMEDIATE");
    } else {
      // Room for the sorts and hashes that merge a batch's staged rows,
      // which would otherwise go to disk in the server's default.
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
      throw ArchiveError(ErrorKind::Locked, Problem::Said(archive_.name_, Action::None,
                                                          "is locked by another import: gave up after " + waited));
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
        channel->BindInt(1, row.Index);
        channel->BindText(2, kChannelColumns[static_cast<std::size_t>(row.Index)]);
        channel->BindText(3, row.Caption);
        channel->BindText(4, row.Unit);
        channel->BindText(5, GroupName(row.Group));
        channel->Execute();
      }
    }
    stationId_ = IdOf(db, "station", "call", station_);
    merge_ = db.Dialect() == SqlDialect::Postgres ? MakePostgresMerge(db, stationId_) : MakeSqliteMerge(db, stationId_);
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
  std::error_code sizeUnknown;
  const std::uintmax_t bytes = std::filesystem::file_size(log, sizeUnknown);
  merge_->BeginLog(IdOf(db, "source_log", "name", name), sizeUnknown ? 0 : bytes);
  LogImportSummary summary;
  summary.Log = log.filename().string();
  Batch sink(*merge_, summary);
  KissLogReader reader;
  reader.AddSink(sink);
  const ReadResult result = reader.ReadFile(log);
  if (!result.Ok()) {
    throw ArchiveError(ErrorKind::Unreadable, result.Error);
  }
  const MergeCounts counts = merge_->EndLog();
  summary.NewBeacons = counts.NewBeacons;
  summary.NewReceptions = counts.NewReceptions;
  return summary;
}

void ImportSession::Commit() {
  merge_->Finish();
  archive_.db_->Execute("COMMIT");
  open_ = false;
  archive_.schemaPresent_ = true;
}

}  // namespace kw::archive
