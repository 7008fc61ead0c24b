// PostgreSQL's merge: frames are held in batches and each batch costs a
// handful of round trips, whatever its size.
//
//   1. one look-up of every beacon key of the batch (= ANY of an array),
//      the bytes compared here;
//   2. the beacons the archive lacks go in by COPY, with ids taken from the
//      table's own sequence in the order they were first received;
//   3. earlier first receptions of archived beacons: one UPDATE by id;
//   4. other frames (few in practice): staged, merged by digest;
//   5. receptions, with ids in the log's order: by COPY where they cannot
//      exist yet (the only reception in the batch of a beacon new in the
//      batch), else staged and merged with ON CONFLICT DO NOTHING.
//
// Ids are taken as a block from a sequence: nothing else takes ids from
// these tables while an import is the one writing transaction.

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "channel_columns.h"
#include "channel_value.h"
#include "frame_merge.h"
#include "schema.h"

namespace kw::archive {
namespace {

// Frames per batch: enough that the round trips cost little, few enough
// that a batch (some 30 MB) and the server's work on it stay in memory.
constexpr std::size_t kBatchFrames = 50'000;
// Other frames may be up to 64 KiB each; a batch of them ends sooner.
constexpr std::size_t kBatchBytes = 64 << 20;
// New beacons from which an import brings the planner's figures up to date.
constexpr std::uint64_t kAnalyseAfter = 1000;

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool SameBytes(const std::string& held, std::span<const std::uint8_t> bytes) {
  return held.size() == bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(held.data()));
}

class PostgresMerge final : public FrameMerge {
 public:
  PostgresMerge(SqlConnection& db, std::int64_t stationId) : db_(db), stationId_(stationId) {
    db.CreateStagingTable(
        "kw_reception",
        WithTypes("id BIGINT, beacon_id BIGINT, other_frame_id BIGINT, station_id BIGINT, rx_time {TIME}, "
                  "byte_offset BIGINT",
                  db));
    db.CreateStagingTable("kw_earlier", WithTypes("id BIGINT, t {TIME}", db));
    db.CreateStagingTable("kw_other", WithTypes("seq BIGINT, digest {BLOB}, raw {BLOB}, raw_length BIGINT", db));
    findBeacons_ = db.Prepare("SELECT frame_key, id, frame, first_rx_time FROM beacon WHERE frame_key = ANY(?)");
    earlier_ = db.Prepare("UPDATE beacon SET first_rx_time = e.t FROM kw_earlier AS e WHERE beacon.id = e.id");
    addOthers_ = db.Prepare(
        "INSERT INTO other_frame (digest, raw, raw_length) SELECT digest, raw, raw_length "
        "FROM kw_other ORDER BY seq ON CONFLICT DO NOTHING");
    otherIds_ = db.Prepare("SELECT k.seq, o.id FROM kw_other AS k JOIN other_frame AS o ON o.digest = k.digest");
    addReceptions_ = db.Prepare(
        "INSERT INTO reception (id, beacon_id, other_frame_id, station_id, rx_time, "
        "source_log_id, byte_offset) SELECT id, beacon_id, other_frame_id, station_id, rx_time, ?, "
        "byte_offset FROM kw_reception ORDER BY id ON CONFLICT DO NOTHING");
  }

  void BeginLog(std::int64_t logId, std::uint64_t) override {
    logId_ = logId;
    counts_ = {};
  }

  void Add(const ReceivedFrame& frame) override {
    if (times_.empty() || times_.back() != frame.RxTime) {
      times_.emplace_back(frame.RxTime);
    }
    Held held{frame.Offset, static_cast<std::uint32_t>(times_.size() - 1), frame.Beacon, 0,
              frame.StationId != 0 ? frame.StationId : stationId_};
    if (frame.Beacon) {
      held.Index = SlotOf(frame);
      heldBytes_ += frame.Bytes.size();
    } else {
      held.Index = others_.size();
      others_.push_back({std::string(frame.Digest.begin(), frame.Digest.end()),
                         std::string(frame.Bytes.begin(), frame.Bytes.end()), frame.RawLength, 0});
      heldBytes_ += frame.Bytes.size();
    }
    frames_.push_back(held);
    if (frames_.size() == kBatchFrames || heldBytes_ >= kBatchBytes) {
      Flush();
    }
  }

  MergeCounts EndLog() override {
    Flush();
    return counts_;
  }

  // The planner's figures on the tables lag behind a large import on a
  // server: an export soon after it would sort the whole table on disk
  // instead of reading it in index order.
  void Finish() override {
    if (addedBeacons_ < kAnalyseAfter) {
      return;
    }
    const std::int64_t known = db_.EstimatedRows("beacon");
    if (addedBeacons_ * 10 > static_cast<std::uint64_t>(std::max<std::int64_t>(known, 0))) {
      static constexpr std::array<std::string_view, 2> kGrown = {"beacon", "reception"};
      db_.Analyse(kGrown);
    }
  }

 private:
  struct Held {
    std::uint64_t Offset;
    std::uint32_t Time;  // in times_
    bool Beacon;
    std::size_t Index;  // in slots_ or others_
    std::int64_t Station;
  };
  // A distinct beacon of the batch.
  struct Slot {
    std::int64_t Key = 0;
    std::string Frame;
    std::string First;  // its earliest reception time in the batch
    std::array<double, kChannelCount> Values{};
    std::int64_t Id = 0;      // 0 until found or added
    std::string StoredFirst;  // archived beacons: first_rx_time as it stands
    std::uint32_t Receptions = 0;
    bool IsNew = false;
  };
  struct Other {
    std::string Digest;
    std::string Raw;
    std::uint64_t RawLength;
    std::int64_t Id;
  };

  std::size_t SlotOf(const ReceivedFrame& frame) {
    auto& candidates = byKey_[frame.Key];
    for (const std::size_t i : candidates) {
      Slot& slot = slots_[i];
      if (SameBytes(slot.Frame, frame.Bytes)) {
        if (IsEarlier(frame.RxTime, slot.First)) {
          slot.First = frame.RxTime;
        }
        ++slot.Receptions;
        return i;
      }
    }
    Slot slot;
    slot.Key = frame.Key;
    slot.Frame.assign(frame.Bytes.begin(), frame.Bytes.end());
    slot.First = frame.RxTime;
    for (std::size_t k = 0; k < kChannelCount; ++k) {
      slot.Values[k] = AsDouble((*frame.Values)[k]);
    }
    slot.Receptions = 1;
    candidates.push_back(slots_.size());
    slots_.push_back(std::move(slot));
    return slots_.size() - 1;
  }

  std::unique_ptr<BulkInsert> Copy(std::string_view table, std::vector<std::string> columns) {
    const std::vector<SqlType> untyped(columns.size(), SqlType::Int);  // COPY ignores them
    return db_.BeginBulkInsert(table, columns, untyped);
  }

  void Flush() {
    if (frames_.empty()) {
      return;
    }
    FindArchived();
    AddNewBeacons();
    MoveFirstReceptions();
    AddOthers();
    AddReceptions();
    frames_.clear();
    slots_.clear();
    byKey_.clear();
    others_.clear();
    times_.clear();
    heldBytes_ = 0;
  }

  void FindArchived() {
    if (slots_.empty()) {
      return;
    }
    std::vector<std::int64_t> keys;
    keys.reserve(byKey_.size());
    for (const auto& [key, candidates] : byKey_) {
      keys.push_back(key);
    }
    findBeacons_->BindIntArray(1, keys);
    while (findBeacons_->Next()) {
      const auto candidates = byKey_.find(findBeacons_->Int(0));
      if (candidates == byKey_.end()) {
        continue;
      }
      for (const std::size_t i : candidates->second) {
        Slot& slot = slots_[i];
        if (SameBytes(slot.Frame, findBeacons_->Blob(2))) {
          slot.Id = findBeacons_->Int(1);
          slot.StoredFirst = findBeacons_->Text(3);
          break;
        }
      }
    }
    findBeacons_->Reset();
  }

  void AddNewBeacons() {
    std::size_t added = 0;
    for (const Slot& slot : slots_) {
      added += slot.Id == 0 ? 1 : 0;
    }
    if (added == 0) {
      return;
    }
    std::int64_t next = db_.ReserveIds("beacon", static_cast<std::int64_t>(added));
    std::vector<std::string> columns = {"id", "frame", "frame_key", "first_rx_time"};
    columns.insert(columns.end(), kChannelColumns.begin(), kChannelColumns.end());
    auto copy = Copy("beacon", std::move(columns));
    for (Slot& slot : slots_) {
      if (slot.Id != 0) {
        continue;
      }
      slot.Id = next++;
      slot.IsNew = true;
      copy->Int(slot.Id);
      copy->Blob(AsBytes(slot.Frame));
      copy->Int(slot.Key);
      copy->Text(slot.First);
      for (const double value : slot.Values) {
        copy->Double(value);
      }
      copy->EndRow();
    }
    copy->Finish();
    counts_.NewBeacons += added;
    addedBeacons_ += added;
  }

  void MoveFirstReceptions() {
    std::unique_ptr<BulkInsert> copy;
    for (const Slot& slot : slots_) {
      if (slot.IsNew || !IsEarlier(slot.First, slot.StoredFirst)) {
        continue;
      }
      if (!copy) {
        copy = Copy("kw_earlier", {"id", "t"});
      }
      copy->Int(slot.Id);
      copy->Text(slot.First);
      copy->EndRow();
    }
    if (copy) {
      copy->Finish();
      earlier_->Execute();
      db_.EmptyTable("kw_earlier");
    }
  }

  void AddOthers() {
    if (others_.empty()) {
      return;
    }
    auto copy = Copy("kw_other", {"seq", "digest", "raw", "raw_length"});
    for (std::size_t i = 0; i < others_.size(); ++i) {
      copy->Int(static_cast<std::int64_t>(i));
      copy->Blob(AsBytes(others_[i].Digest));
      copy->Blob(AsBytes(others_[i].Raw));
      copy->Int(static_cast<std::int64_t>(others_[i].RawLength));
      copy->EndRow();
    }
    copy->Finish();
    addOthers_->Execute();
    while (otherIds_->Next()) {
      others_[static_cast<std::size_t>(otherIds_->Int(0))].Id = otherIds_->Int(1);
    }
    otherIds_->Reset();
    db_.EmptyTable("kw_other");
  }

  void AddReceptions() {
    const std::int64_t first = db_.ReserveIds("reception", static_cast<std::int64_t>(frames_.size()));
    const auto cannotExist = [&](const Held& held) {
      return held.Beacon && slots_[held.Index].IsNew && slots_[held.Index].Receptions == 1;
    };
    // COPY streams cannot overlap on one connection: the direct rows first.
    std::unique_ptr<BulkInsert> direct;
    std::uint64_t directRows = 0;
    bool staged = false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Held& held = frames_[i];
      if (!cannotExist(held)) {
        staged = true;
        continue;
      }
      if (!direct) {
        direct = Copy("reception",
                      {"id", "beacon_id", "other_frame_id", "station_id", "rx_time", "source_log_id", "byte_offset"});
      }
      direct->Int(first + static_cast<std::int64_t>(i));
      direct->Int(slots_[held.Index].Id);
      direct->Null();
      direct->Int(held.Station);
      direct->Text(times_[held.Time]);
      direct->Int(logId_);
      direct->Int(static_cast<std::int64_t>(held.Offset));
      direct->EndRow();
      ++directRows;
    }
    if (direct) {
      direct->Finish();
    }
    counts_.NewReceptions += directRows;
    if (!staged) {
      return;
    }
    auto copy = Copy("kw_reception", {"id", "beacon_id", "other_frame_id", "station_id", "rx_time", "byte_offset"});
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Held& held = frames_[i];
      if (cannotExist(held)) {
        continue;
      }
      copy->Int(first + static_cast<std::int64_t>(i));
      if (held.Beacon) {
        copy->Int(slots_[held.Index].Id);
        copy->Null();
      } else {
        copy->Null();
        copy->Int(others_[held.Index].Id);
      }
      copy->Int(held.Station);
      copy->Text(times_[held.Time]);
      copy->Int(static_cast<std::int64_t>(held.Offset));
      copy->EndRow();
    }
    copy->Finish();
    addReceptions_->BindInt(1, logId_);
    counts_.NewReceptions += static_cast<std::uint64_t>(addReceptions_->Execute());
    db_.EmptyTable("kw_reception");
  }

  SqlConnection& db_;
  std::int64_t stationId_;
  std::int64_t logId_ = 0;
  MergeCounts counts_;
  std::uint64_t addedBeacons_ = 0;  // in the whole import

  std::vector<Held> frames_;
  std::vector<Slot> slots_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> byKey_;
  std::vector<Other> others_;
  std::vector<std::string> times_;  // a frame's time is mostly its neighbour's
  std::size_t heldBytes_ = 0;

  std::unique_ptr<SqlStatement> findBeacons_;
  std::unique_ptr<SqlStatement> earlier_;
  std::unique_ptr<SqlStatement> addOthers_;
  std::unique_ptr<SqlStatement> otherIds_;
  std::unique_ptr<SqlStatement> addReceptions_;
};

}  // namespace

std::unique_ptr<FrameMerge> MakePostgresMerge(SqlConnection& db, std::int64_t stationId) {
  return std::make_unique<PostgresMerge>(db, stationId);
}

}  // namespace kw::archive
