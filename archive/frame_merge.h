#pragma once
// Merging received frames into the archive's tables. The rules are the
// same for both databases:
//
//   beacon     found by its frame_key (a 64-bit hash of the 205 bytes) and
//              then its bytes; added when new, its first reception time
//              moved earlier when this reception is earlier
//   other      found by the SHA-256 digest of its length and bytes; added
//              when new
//   reception  added unless the archive has it already: the same frame
//              from the same station at the same reception time; given ids
//              in the order the frames stand in the log, which orders
//              frames of the same second
//
// so a log imported again, under any name, or a recording that has grown
// since, adds only what is new. Beacons are unique by their bytes because
// imports are serialised: each is the one writing transaction (transaction.h).
//
// How the rows get there differs, because the costs differ: SQLite runs in
// the process, so a statement per frame costs microseconds; a server costs
// a round trip per statement, so its merge works in batches.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "sql_connection.h"
#include "telemetry_record.h"

namespace kw::archive {

// One received frame, valid during FrameMerge::Add.
struct ReceivedFrame {
  bool Beacon = false;
  std::uint64_t Offset = 0;               // in its log
  std::string_view RxTime;                // as stored: UTF-8, empty when unknown
  std::span<const std::uint8_t> Bytes;    // beacon: its 205 bytes; other: as in the log
  std::uint64_t RawLength = 0;            // other: the full length in the log
  std::int64_t Key = 0;                   // beacon: frame_key
  std::span<const std::uint8_t> Digest;   // other: SHA-256 of length and bytes
  const ChannelValues* Values = nullptr;  // beacon
  std::int64_t StationId = 0;             // its receiving station; 0: the merge's
};

// Whether reception time `t` comes before `first`, the rule by which a
// beacon's first reception moves; an unknown (empty) time comes after every
// known one.
inline bool IsEarlier(std::string_view t, std::string_view first) { return !t.empty() && (first.empty() || t < first); }

struct MergeCounts {
  std::uint64_t NewBeacons = 0;
  std::uint64_t NewReceptions = 0;
};

// Works inside the import's transaction. Calls: per log BeginLog, Add for
// each frame, EndLog; Finish once before the commit.
class FrameMerge {
 public:
  virtual ~FrameMerge() = default;
  // `logBytes`: the log's size, which bounds how many beacons it can hold.
  virtual void BeginLog(std::int64_t logId, std::uint64_t logBytes) = 0;
  virtual void Add(const ReceivedFrame& frame) = 0;
  // Everything of the log is in the tables once this returns.
  virtual MergeCounts EndLog() = 0;
  virtual void Finish() = 0;
};

// The merge that suits the connection: batches for a server, a statement
// per frame in the process.
std::unique_ptr<FrameMerge> MakeFrameMerge(SqlConnection& db, std::int64_t stationId);
std::unique_ptr<FrameMerge> MakeSqliteMerge(SqlConnection& db, std::int64_t stationId);
std::unique_ptr<FrameMerge> MakePostgresMerge(SqlConnection& db, std::int64_t stationId);

}  // namespace kw::archive
