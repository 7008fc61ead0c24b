#pragma once
// One channel over a time range, cut into equal buckets of time, each
// reduced to its count, lowest, highest, first and last value (and the sum,
// for a mean): a chart draws a bucket per pixel column whatever the number
// of beacons behind it. The reduction is written once, here, for the beacons
// an archive holds and for values a view already holds in memory, so both
// put a beacon in the same bucket.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sql_connection.h"

namespace kw::archive {

// [from, from + width) seconds after 1970 in `count` equal buckets.
class BucketGrid {
 public:
  // `width` > 0 and `count` >= 1.
  BucketGrid(double from, double width, int count) : from_(from), width_(width), count_(count) {}

  int Count() const { return count_; }
  // The bucket of a time in [from, from + width]; the end itself belongs to
  // the last bucket, so a range given as its first and last time holds both.
  int Of(double seconds) const;
  // For a grid over whole seconds: the first and last whole second that
  // falls in bucket `k` (Last < First for a bucket narrower than a second
  // that holds none).
  std::int64_t FirstSecond(int k) const;
  std::int64_t LastSecond(int k) const;

 private:
  double from_;
  double width_;
  int count_;
};

struct SampleBucket {
  int Index = 0;  // in the grid
  std::int64_t Count = 0;
  double Min = 0;
  double Max = 0;
  double First = 0;  // in order of time, then of the archive's rows
  double Last = 0;
  double Sum = 0;
};

// Feeds samples in order of time into the buckets of a grid; a bucket is
// handed on as soon as a sample of a later one arrives, so nothing but the
// current bucket is held.
class BucketReducer {
 public:
  using Deliver = std::function<void(const SampleBucket&)>;
  BucketReducer(const BucketGrid& grid, Deliver deliver) : grid_(grid), deliver_(std::move(deliver)) {}

  void Add(double seconds, double value);
  // Hands on the last bucket.
  void Finish();

 private:
  BucketGrid grid_;
  Deliver deliver_;
  SampleBucket current_;
};

// The non-empty buckets of values[k] at seconds[k] (never decreasing), for
// the records whose time lies in the grid.
std::vector<SampleBucket> ReduceSamples(std::span<const std::int64_t> seconds, std::span<const float> values,
                                        const BucketGrid& grid);

// The range of a samples query: inclusive bounds as TimeBound gives them.
struct SampleRange {
  std::string From;  // empty: from the first beacon of known time
  std::string To;    // empty: to the last one
};

struct ChannelSamples {
  std::string From;  // the range cut into buckets; empty when the archive has no beacon of known time
  std::string To;
  std::optional<BucketGrid> Grid;     // the buckets' times, unless the range is empty
  std::vector<SampleBucket> Buckets;  // the non-empty ones, in order
};

// Channel `channel` (0 to kChannelCount - 1) of the beacons whose first
// reception lies in the range, in `buckets` buckets over its whole seconds.
// A beacon's time is its first reception's; beacons whose time is not a real
// date and time are left out. Reads in a read transaction of its own,
// streaming the beacons in order of time: memory holds one bucket.
ChannelSamples ReadChannelSamples(SqlConnection& db, int channel, const SampleRange& range, int buckets);

// The text of second `seconds` after 1970, as the archive writes times.
std::string SecondsText(std::int64_t seconds);

}  // namespace kw::archive
