// SQLite's merge: a prepared statement per frame, in the log's order.
//
// Adding beacons costs most in the frame_key index, whose entries land at
// random places of a tree larger than SQLite's page cache. When a log may
// bring more beacons than twice what the archive holds (a first import, a
// month of logs into a young archive), the index is dropped for the rest of
// the import, the keys are held in memory instead, and the index is made
// anew at the end in one sorted pass, inside the same transaction, so an
// import that fails leaves the index as it was.

#include <algorithm>
#include <unordered_map>

#include "channel_columns.h"
#include "channel_value.h"
#include "frame_merge.h"
#include "schema.h"

namespace kw::archive {
namespace {

// A beacon takes at least its 205 bytes and two FENDs in a log.
constexpr std::uint64_t kLeastLogBytesPerBeacon = 207;

class SqliteMerge final : public FrameMerge {
 public:
  SqliteMerge(SqlConnection& db, std::int64_t stationId) : db_(db), stationId_(stationId) {
    std::string marks;
    for (std::size_t k = 0; k < kChannelColumns.size(); ++k) {
      marks += ", ?";
    }
    findBeacon_ = db.Prepare("SELECT id, frame, first_rx_time FROM beacon WHERE frame_key = ?");
    beaconById_ = db.Prepare("SELECT frame, first_rx_time FROM beacon WHERE id = ?");
    // RETURNING would cost a second pass over the new row.
    addBeacon_ = db.Prepare("INSERT INTO beacon (frame, frame_key, first_rx_time" + ChannelColumnList("") +
                            ") VALUES (?, ?, ?" + marks + ")");
    earlier_ = db.Prepare("UPDATE beacon SET first_rx_time = ? WHERE id = ?");
    addOther_ = db.Prepare("INSERT INTO other_frame (digest, raw, raw_length) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
    findOther_ = db.Prepare("SELECT id FROM other_frame WHERE digest = ?");
    addReception_ = db.Prepare(
        "INSERT INTO reception (beacon_id, other_frame_id, station_id, rx_time, source_log_id, "
        "byte_offset) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
  }

  void BeginLog(std::int64_t logId, std::uint64_t logBytes) override {
    logId_ = logId;
    counts_ = {};
    if (!keysInMemory_) {
      auto archived = db_.Prepare("SELECT coalesce(max(id), 0) FROM beacon");
      archived->Next();
      const auto held = static_cast<std::uint64_t>(archived->Int(0));
      archived.reset();  // a statement still running would keep the index from being dropped
      if (logBytes / kLeastLogBytesPerBeacon > 2 * held) {
        HoldKeysInMemory();
      }
    }
  }

  void Add(const ReceivedFrame& frame) override {
    if (frame.Beacon) {
      addReception_->BindInt(1, BeaconId(frame));
      addReception_->BindNull(2);
    } else {
      addReception_->BindNull(1);
      addReception_->BindInt(2, OtherId(frame));
    }
    addReception_->BindInt(3, frame.StationId != 0 ? frame.StationId : stationId_);
    addReception_->BindText(4, frame.RxTime);
    addReception_->BindInt(5, logId_);
    addReception_->BindInt(6, static_cast<std::int64_t>(frame.Offset));
    counts_.NewReceptions += static_cast<std::uint64_t>(addReception_->Execute());
  }

  MergeCounts EndLog() override { return counts_; }

  void Finish() override {
    if (keysInMemory_) {
      db_.Execute(kBeaconKeyIndex);
      keysInMemory_ = false;
      keys_.clear();
    }
  }

 private:
  void HoldKeysInMemory() {
    {
      auto all = db_.Prepare("SELECT frame_key, id FROM beacon");
      while (all->Next()) {
        keys_.emplace(all->Int(0), all->Int(1));
      }
    }
    db_.Execute("DROP INDEX beacon_by_key");
    keysInMemory_ = true;
  }

  // The archived beacon with these bytes, its first reception moved
  // earlier when this one is; 0 when there is none.
  std::int64_t Archived(const ReceivedFrame& frame) {
    const auto matches = [&](std::int64_t id, std::span<const std::uint8_t> stored, std::string_view first) {
      if (!std::equal(stored.begin(), stored.end(), frame.Bytes.begin(), frame.Bytes.end())) {
        return false;  // another beacon with the same hash
      }
      if (IsEarlier(frame.RxTime, first)) {
        earlierId_ = id;
      }
      return true;
    };
    std::int64_t found = 0;
    earlierId_ = 0;
    if (keysInMemory_) {
      const auto [begin, end] = keys_.equal_range(frame.Key);
      for (auto it = begin; it != end && found == 0; ++it) {
        beaconById_->BindInt(1, it->second);
        if (beaconById_->Next() && matches(it->second, beaconById_->Blob(0), beaconById_->Text(1))) {
          found = it->second;
        }
        beaconById_->Reset();
      }
    } else {
      findBeacon_->BindInt(1, frame.Key);
      while (found == 0 && findBeacon_->Next()) {
        if (matches(findBeacon_->Int(0), findBeacon_->Blob(1), findBeacon_->Text(2))) {
          found = findBeacon_->Int(0);
        }
      }
      findBeacon_->Reset();
    }
    if (earlierId_ != 0) {
      earlier_->BindText(1, frame.RxTime);
      earlier_->BindInt(2, earlierId_);
      earlier_->Execute();
    }
    return found;
  }

  std::int64_t BeaconId(const ReceivedFrame& frame) {
    if (const std::int64_t id = Archived(frame); id != 0) {
      return id;
    }
    addBeacon_->BindBlob(1, frame.Bytes);
    addBeacon_->BindInt(2, frame.Key);
    addBeacon_->BindText(3, frame.RxTime);
    int index = 3;
    for (const ChannelValue& value : *frame.Values) {
      addBeacon_->BindDouble(++index, AsDouble(value));
    }
    addBeacon_->Execute();
    const std::int64_t id = db_.LastInsertId();
    if (keysInMemory_) {
      keys_.emplace(frame.Key, id);
    }
    ++counts_.NewBeacons;
    return id;
  }

  std::int64_t OtherId(const ReceivedFrame& frame) {
    addOther_->BindBlob(1, frame.Digest);
    addOther_->BindBlob(2, frame.Bytes);
    addOther_->BindInt(3, static_cast<std::int64_t>(frame.RawLength));
    addOther_->Execute();
    findOther_->BindBlob(1, frame.Digest);
    findOther_->Next();
    const std::int64_t id = findOther_->Int(0);
    findOther_->Reset();
    return id;
  }

  SqlConnection& db_;
  std::int64_t stationId_;
  std::int64_t logId_ = 0;
  MergeCounts counts_;
  bool keysInMemory_ = false;
  std::unordered_multimap<std::int64_t, std::int64_t> keys_;  // frame_key to beacon id
  std::int64_t earlierId_ = 0;
  std::unique_ptr<SqlStatement> findBeacon_;
  std::unique_ptr<SqlStatement> beaconById_;
  std::unique_ptr<SqlStatement> addBeacon_;
  std::unique_ptr<SqlStatement> earlier_;
  std::unique_ptr<SqlStatement> addOther_;
  std::unique_ptr<SqlStatement> findOther_;
  std::unique_ptr<SqlStatement> addReception_;
};

}  // namespace

std::unique_ptr<FrameMerge> MakeSqliteMerge(SqlConnection& db, std::int64_t stationId) {
  return std::make_unique<SqliteMerge>(db, stationId);
}

}  // namespace kw::archive
