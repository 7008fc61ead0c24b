// Import: the log is read by the program's reader and every frame that a
// station received goes to the merge (frame_merge.h) of the archive's
// database, inside the session's one transaction.

#include "import_session.h"

#include <nettle/sha2.h>
#include <xxhash.h>

#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <map>
#include <string_view>

#include "archive.h"
#include "beacon_decoder.h"
#include "byte_text.h"
#include "channel_columns.h"
#include "frame.h"
#include "frame_merge.h"
#include "kiss_escape.h"
#include "kiss_log_reader.h"
#include "schema.h"
#include "utf8_text.h"

namespace kw::archive {
namespace {

// "a.sqlite is locked by another import: gave up after 10 s"
ArchiveError LockedOut(const std::string& name, std::string_view holder, std::chrono::milliseconds wait) {
  std::array<char, 32> seconds{};
  const auto end =
      std::to_chars(seconds.data(), seconds.data() + seconds.size(), static_cast<double>(wait.count()) / 1000.0).ptr;
  return ArchiveError(ErrorKind::Locked, Problem::Said(name, Action::None,
                                                       "is locked by " + std::string(holder) + ": gave up after " +
                                                           std::string(seconds.data(), end) + " s"));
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
  // Posted frames: the receiving station of each frame that is not a time
  // stamp, in order.
  Batch(FrameMerge& merge, LogImportSummary& summary, std::span<const std::int64_t> stations)
      : merge_(merge), summary_(summary), stations_(stations) {}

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
    if (!stations_.empty()) {
      r.StationId = stations_[std::min(next_++, stations_.size() - 1)];
    }
    merge_.Add(r);
  }

 private:
  FrameMerge& merge_;
  LogImportSummary& summary_;
  ChannelValues values_{};
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest_{};
  std::string lastTime_;
  std::string lastTimeText_;
  std::span<const std::int64_t> stations_;
  std::size_t next_ = 0;
};

ImportSession::ImportSession(Archive& archive, std::string station) : archive_(archive), station_(std::move(station)) {
  SqlConnection& db = *archive_.db_;
  try {
    transaction_.emplace(db, TransactionKind::Write);
  } catch (const ArchiveError& error) {
    if (error.Kind() == ErrorKind::Locked) {
      throw LockedOut(archive_.name_, "another import", archive_.lockWait_);
    }
    throw;
  }
  // Another import may have made the tables while this one waited. What
  // fails from here on is rolled back by the transaction's end.
  if (!archive_.schemaPresent_ && !db.HasTable("archive_info")) {
    CreateArchive(db);
  }
  if (!station_.empty()) {
    stationId_ = IdOf(db, "station", "call", station_);
  }
  merge_ = MakeFrameMerge(db, stationId_);
}

ImportSession::~ImportSession() = default;

LogImportSummary ImportSession::ImportLog(const std::filesystem::path& log, std::string_view name) {
  CheckOpen();
  if (stationId_ == 0) {
    throw ArchiveError(Problem::Said(archive_.name_, Action::None, "takes no log in a session of posted frames"));
  }
  try {
    return Read(log, name);
  } catch (const ArchiveError& error) {
    throw Reworded(error);
  }
}

// Past the start, the writer's lock is held: what still waits in vain is
// another connection that reads or writes without taking it (a reader of
// an archive not yet in write-ahead mode holds off the commit).
ArchiveError ImportSession::Reworded(const ArchiveError& error) const {
  if (error.Kind() == ErrorKind::Locked) {
    return LockedOut(archive_.name_, "another connection", archive_.lockWait_);
  }
  return error;
}

LogImportSummary ImportSession::Read(const std::filesystem::path& log, std::string_view given) {
  SqlConnection& db = *archive_.db_;
  std::string name = given.empty() ? log.filename().string() : std::string(given);
  if (!IsUtf8(name)) {
    name = BytesToUtf8(name);
  }
  std::error_code sizeUnknown;
  const std::uintmax_t bytes = std::filesystem::file_size(log, sizeUnknown);
  merge_->BeginLog(IdOf(db, "source_log", "name", name), sizeUnknown ? 0 : bytes);
  LogImportSummary summary;
  summary.Log = given.empty() ? log.filename().string() : std::string(given);
  Batch sink(*merge_, summary);
  KissLogReader reader;
  reader.AddSink(sink);
  const ReadResult result = reader.ReadFile(log);
  if (!result.Ok()) {
    throw ArchiveError(ErrorKind::Unreadable, result.Error);
  }
  summary.Problems = result.Problems;
  summary.BadLines = result.Stats.BadLines;
  const MergeCounts counts = merge_->EndLog();
  summary.NewBeacons = counts.NewBeacons;
  summary.NewReceptions = counts.NewReceptions;
  return summary;
}

// The frames are read as a log that holds them with their time-stamp
// frames, as a station's recording would hold them: the same reader, the
// same decoding and the same merge as an imported log, each frame a
// reception of its own station.
LogImportSummary ImportSession::ImportPosted(std::string_view source, std::span<const PostedFrame> frames) {
  CheckOpen();
  if (stationId_ != 0) {
    throw ArchiveError(Problem::Said(archive_.name_, Action::None, "takes no posted frames in a station's session"));
  }
  try {
    LogImportSummary summary;
    summary.Log = std::string(source);
    std::map<std::string_view, std::int64_t> ids;
    std::vector<std::int64_t> stations;
    stations.reserve(frames.size());
    std::vector<std::uint8_t> escaped;
    std::vector<std::uint8_t> log;
    for (const PostedFrame& frame : frames) {
      auto [at, added] = ids.try_emplace(frame.Station, 0);
      if (added) {
        at->second = KnownId("station", frame.Station);
      }
      stations.push_back(at->second);
      escaped.clear();
      kiss::AppendEscaped(escaped, frame.Frame);
      kiss::AppendDatedFrame(log, frame.RxTime, escaped);
    }
    merge_->BeginLog(KnownId("source_log", source), log.size());
    Batch sink(*merge_, summary, stations);
    KissLogReader reader;
    reader.AddSink(sink);
    reader.Feed(log);
    reader.Finish();
    const MergeCounts counts = merge_->EndLog();
    summary.NewBeacons = counts.NewBeacons;
    summary.NewReceptions = counts.NewReceptions;
    return summary;
  } catch (const ArchiveError& error) {
    throw Reworded(error);
  }
}

std::int64_t ImportSession::KnownId(std::string_view table, std::string_view value) {
  std::string key = std::string(table) + '\n' + std::string(value);
  if (const auto known = archive_.knownIds_.find(key); known != archive_.knownIds_.end()) {
    return known->second;
  }
  if (const auto found = newIds_.find(key); found != newIds_.end()) {
    return found->second;
  }
  const std::int64_t id = IdOf(*archive_.db_, table, table == "station" ? "call" : "name", value);
  newIds_.emplace(std::move(key), id);
  return id;
}

// Once committed, the connection writes outside any transaction: a log
// imported then would be kept part-way when it failed.
void ImportSession::CheckOpen() const {
  if (!transaction_->Open()) {
    throw ArchiveError(Problem::Said(archive_.name_, Action::None, "has no import open: it was committed"));
  }
}

void ImportSession::Commit() {
  CheckOpen();
  try {
    merge_->Finish();
    transaction_->Commit();
  } catch (const ArchiveError& error) {
    throw Reworded(error);
  }
  archive_.schemaPresent_ = true;
  archive_.knownIds_.merge(newIds_);
}

std::string LogImportSummary::Line() const {
  return Log + ": " + std::to_string(Beacons) + " beacons, " + std::to_string(NewBeacons) + " new, " +
         std::to_string(Beacons - NewBeacons) + " already in the archive";
}

}  // namespace kw::archive
