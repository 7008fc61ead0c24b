#include "channel_samples.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "byte_text.h"
#include "channel_columns.h"
#include "rx_time.h"
#include "transaction.h"

namespace kw::archive {
namespace {

// Rows fetched at a time from a server: a bucket's worth of beacons or more,
// few enough to keep the client's memory small.
constexpr int kCursorRows = 4096;

std::optional<std::int64_t> SecondsOf(std::string_view text) {
  const auto time = ParseRxTime(text);
  if (!time) {
    return std::nullopt;
  }
  return time->time_since_epoch().count();
}

// The earliest (or latest) first reception that is a real time. Times a
// station's clock wrote as something else sort among the real ones, so the
// index is walked past them.
std::optional<std::int64_t> EndOfArchive(SqlConnection& db, bool latest) {
  auto walk = db.PrepareCursor(latest ? "SELECT first_rx_time FROM beacon WHERE first_rx_time <> '' "
                                        "ORDER BY first_rx_time DESC, id DESC"
                                      : "SELECT first_rx_time FROM beacon WHERE first_rx_time <> '' "
                                        "ORDER BY first_rx_time, id",
                               64);
  while (walk->Next()) {
    if (const auto seconds = SecondsOf(walk->Text(0))) {
      return seconds;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> BoundOf(SqlConnection& db, const std::string& given, bool upper) {
  if (given.empty()) {
    return EndOfArchive(db, upper);
  }
  const auto seconds = SecondsOf(given);
  if (!seconds) {
    throw ArchiveError(Problem::Said("samples", Action::Read, "'" + given + "' is not a time of the archive"));
  }
  return seconds;
}

// Reads times in order of time: most share the day of the one before, whose
// start is kept, so only the time of day is read again.
class TimeReader {
 public:
  std::optional<std::int64_t> operator()(std::string_view text) {
    if (text.size() == kRxTimeLength && dayStart_ && text.substr(0, kDayLength) == day_) {
      const auto digits = [&](std::size_t at) {
        const int high = text[at] - '0';
        const int low = text[at + 1] - '0';
        return high >= 0 && high <= 9 && low >= 0 && low <= 9 ? high * 10 + low : 99;
      };
      const int hour = digits(11);
      const int minute = digits(14);
      const int second = digits(17);
      if (text[13] == ':' && text[16] == ':' && hour < 24 && minute < 60 && second < 60) {
        return *dayStart_ + hour * 3600 + minute * 60 + second;
      }
      return std::nullopt;
    }
    const auto seconds = SecondsOf(text);
    if (seconds) {
      day_.assign(text.substr(0, kDayLength));
      dayStart_ = *seconds - ((*seconds % kDay) + kDay) % kDay;
    }
    return seconds;
  }

 private:
  static constexpr std::size_t kDayLength = 11;  // "YYYY-MM-DD "
  static constexpr std::int64_t kDay = 86400;
  std::string day_;
  std::optional<std::int64_t> dayStart_;
};

}  // namespace

int BucketGrid::Of(double seconds) const {
  const double k = std::floor((seconds - from_) * count_ / width_);
  return static_cast<int>(std::clamp(k, 0.0, static_cast<double>(count_ - 1)));
}

// Integer times and widths keep the quotients exact enough for the ceiling
// to land where Of() turns: both would need a width times count beyond 2^53
// to disagree.
std::int64_t BucketGrid::FirstSecond(int k) const {
  return static_cast<std::int64_t>(from_ + std::ceil(k * width_ / count_));
}

std::int64_t BucketGrid::LastSecond(int k) const {
  return static_cast<std::int64_t>(from_ + std::ceil((k + 1) * width_ / count_)) - 1;
}

void BucketReducer::Add(double seconds, double value) {
  const int k = grid_.Of(seconds);
  if (current_.Count > 0 && k != current_.Index) {
    deliver_(current_);
    current_.Count = 0;
  }
  if (current_.Count == 0) {
    current_ = {k, 1, value, value, value, value, value};
    return;
  }
  ++current_.Count;
  current_.Min = std::min(current_.Min, value);
  current_.Max = std::max(current_.Max, value);
  current_.Last = value;
  current_.Sum += value;
}

void BucketReducer::Finish() {
  if (current_.Count > 0) {
    deliver_(current_);
    current_.Count = 0;
  }
}

std::vector<SampleBucket> ReduceSamples(std::span<const std::int64_t> seconds, std::span<const float> values,
                                        const BucketGrid& grid) {
  std::vector<SampleBucket> buckets;
  BucketReducer reducer(grid, [&](const SampleBucket& bucket) { buckets.push_back(bucket); });
  const std::size_t count = std::min(seconds.size(), values.size());
  for (std::size_t k = 0; k < count; ++k) {
    reducer.Add(static_cast<double>(seconds[k]), static_cast<double>(values[k]));
  }
  reducer.Finish();
  return buckets;
}

ChannelSamples ReadChannelSamples(SqlConnection& db, int channel, const SampleRange& range, int buckets) {
  const Transaction reading(db, TransactionKind::Read);
  ChannelSamples samples;
  const auto from = BoundOf(db, range.From, false);
  const auto to = BoundOf(db, range.To, true);
  if (!from || !to) {
    return samples;
  }
  samples.From = SecondsText(*from);
  samples.To = SecondsText(*to);
  if (*from > *to) {
    return samples;
  }
  // In the order of the index on the first reception, so that each bucket
  // is complete before the next begins and first and last fall out of the
  // order; a beacon's time is read here rather than by the database, which
  // would need date arithmetic of its own and refuse a station's clock text
  // that names no real time.
  auto rows =
      db.PrepareCursor("SELECT first_rx_time, " + std::string(kChannelColumns[static_cast<std::size_t>(channel)]) +
                           " FROM beacon WHERE first_rx_time >= ? AND first_rx_time <= ? "
                           "ORDER BY first_rx_time, id",
                       kCursorRows);
  rows->BindText(1, samples.From);
  rows->BindText(2, samples.To);
  samples.Grid.emplace(static_cast<double>(*from), static_cast<double>(*to - *from + 1), buckets);
  BucketReducer reducer(*samples.Grid, [&](const SampleBucket& bucket) { samples.Buckets.push_back(bucket); });
  TimeReader secondsOf;
  while (rows->Next()) {
    if (const auto seconds = secondsOf(rows->Text(0))) {
      reducer.Add(static_cast<double>(*seconds), rows->Double(1));
    }
  }
  reducer.Finish();
  return samples;
}

std::string SecondsText(std::int64_t seconds) {
  return RxTimeText(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

}  // namespace kw::archive
