/*
 * Keeps a limits file and its name as two archive_info rows, and rebuilds alarm history by
 * replaying the selected beacons through a LimitEvaluator. Episodes are built from the evaluator's
 * events per channel. Acknowledgements are then joined from alarm_ack, a table made by the first
 * acknowledgement, so reading must cope with its absence.
 */
#include "archive_limits.h"

#include <array>

#include "beacon_decoder.h"
#include "frame_buffer.h"
#include "limit_evaluator.h"

namespace kw::archive {
namespace {

constexpr std::string_view kLimitsKey = "limits";
constexpr std::string_view kLimitsNameKey = "limits_name";

// Kept beside the archive's own tables rather than among them, so that an
// archive made before acknowledgements existed needs no new format: made by
// the first acknowledgement.
constexpr std::string_view kAckTable =
    "CREATE TABLE IF NOT EXISTS alarm_ack (\n"
    "  channel BIGINT NOT NULL,\n"
    "  raised_at TEXT NOT NULL,\n"
    "  acknowledged_by TEXT NOT NULL,\n"
    "  acknowledged_at TEXT NOT NULL,\n"
    "  PRIMARY KEY (channel, raised_at)\n"
    ")";

std::optional<std::string> Setting(SqlConnection& db, std::string_view key) {
  auto query = db.Prepare("SELECT value FROM archive_info WHERE key = ?");
  query->BindText(1, key);
  if (!query->Next()) {
    return std::nullopt;
  }
  return std::string(query->Text(0));
}

// Deletes any row of the key before inserting, so the key ends with just the new value whether or
// not it was set.
void PutSetting(SqlConnection& db, std::string_view key, std::string_view value) {
  auto remove = db.Prepare("DELETE FROM archive_info WHERE key = ?");
  remove->BindText(1, key);
  remove->Execute();
  auto insert = db.Prepare("INSERT INTO archive_info (key, value) VALUES (?, ?)");
  insert->BindText(1, key);
  insert->BindText(2, value);
  insert->Execute();
}

bool IsBoundsEvent(const limits::LimitEvent& event) {
  return event.Kind == limits::EventKind::Enter || event.Kind == limits::EventKind::Leave;
}

// Red beats yellow.
int Severity(limits::LimitState state) {
  // Example: RedLow or RedHigh give 2, YellowLow or YellowHigh give 1, and Nominal gives 0.
  switch (state) {
    case limits::LimitState::RedLow:
    case limits::LimitState::RedHigh:
      return 2;
    case limits::LimitState::YellowLow:
    case limits::LimitState::YellowHigh:
      return 1;
    case limits::LimitState::Nominal:
      break;
  }
  return 0;
}

}  // namespace

std::optional<StoredLimits> ReadStoredLimits(SqlConnection& db) {
  auto text = Setting(db, kLimitsKey);
  if (!text) {
    return std::nullopt;
  }
  // A missing name row reads as an empty name, but without the limits text the result is nothing,
  // whatever name row remains.
  return StoredLimits{Setting(db, kLimitsNameKey).value_or(""), std::move(*text)};
}

void StoreLimits(SqlConnection& db, const StoredLimits& limits) {
  PutSetting(db, kLimitsKey, limits.Text);
  PutSetting(db, kLimitsNameKey, limits.Name);
}

void ClearStoredLimits(SqlConnection& db) {
  auto remove = db.Prepare("DELETE FROM archive_info WHERE key = ? OR key = ?");
  remove->BindText(1, kLimitsKey);
  remove->BindText(2, kLimitsNameKey);
  remove->Execute();
}

std::vector<AlarmEpisode> AlarmHistory(SqlConnection& db, const limits::LimitModel& model, const BeaconQuery& query) {
  std::vector<AlarmEpisode> episodes;
  // For each channel, the index in episodes of its bounds alarm that still stands; empty while the
  // channel is nominal.
  std::array<std::optional<std::size_t>, kChannelCount> open{};
  {
    limits::LimitEvaluator evaluator(model);
    auto beacons = db.Prepare(SelectBeacons(query));
    std::vector<std::string> values;
    BindQuery(*beacons, query, values);
    FrameBuffer frame;
    ChannelValues decoded{};
    std::vector<limits::LimitEvent> events;
    std::int64_t record = 0;
    while (beacons->Next()) {
      const auto bytes = beacons->Blob(1);
      // Column 1 holds the beacon's bytes and column 0 its time; the bytes are copied into the
      // frame buffer for decoding.
      std::copy(bytes.begin(), bytes.end(), frame.MutableData());
      DecodeChannels(frame, decoded);
      events.clear();
      // Records are numbered from 1 in the order the statement returns the beacons.
      evaluator.Evaluate(++record, beacons->Text(0), decoded, events);
      for (limits::LimitEvent& event : events) {
        // Events with a negative channel have no slot in open and are left out.
        if (event.Channel < 0) {
          continue;
        }
        auto& slot = open[static_cast<std::size_t>(event.Channel)];
        if (!IsBoundsEvent(event)) {
          // A rule event is a whole episode: raised and cleared by the same event, worst Nominal,
          // and the channel's open slot is untouched.
          episodes.push_back({event, event, limits::LimitState::Nominal, event.Value, {}, {}});
        } else if (event.Kind == limits::EventKind::Leave) {
          // A Leave with no standing alarm on the channel is dropped.
          if (slot) {
            episodes[*slot].Cleared = std::move(event);
            slot.reset();
          }
        } else if (slot) {
          // From yellow to red or back: the same alarm, perhaps worse.
          AlarmEpisode& episode = episodes[*slot];
          // Example: YellowHigh (1) then RedHigh (2) makes Worst RedHigh with its value; a later
          // YellowHigh (1) keeps RedHigh.
          if (Severity(event.State) > Severity(episode.Worst)) {
            episode.Worst = event.State;
            episode.WorstValue = event.Value;
          }
        } else {
          // The index is taken before push_back, so it points to the episode pushed next.
          slot = episodes.size();
          episodes.push_back({event, std::nullopt, event.State, event.Value, {}, {}});
        }
      }
    }
  }
  // Without the table nothing has been acknowledged, and querying it would fail.
  if (!db.HasTable("alarm_ack")) {
    return episodes;
  }
  auto ack = db.Prepare("SELECT acknowledged_by, acknowledged_at FROM alarm_ack WHERE channel = ? AND raised_at = ?");
  for (AlarmEpisode& episode : episodes) {
    // Reset clears the previous episode's row so the one prepared statement serves every episode.
    ack->Reset();
    ack->BindInt(1, episode.Raised.Channel);
    ack->BindText(2, episode.Raised.Time);
    if (ack->Next()) {
      episode.AcknowledgedBy = std::string(ack->Text(0));
      episode.AcknowledgedAt = std::string(ack->Text(1));
    }
  }
  return episodes;
}

void Acknowledge(SqlConnection& db, int channel, std::string_view raisedAt, std::string_view by, std::string_view now) {
  // Makes the table when missing, so the first acknowledgement creates it.
  db.Execute(kAckTable);
  auto insert = db.Prepare(
      "INSERT INTO alarm_ack (channel, raised_at, acknowledged_by, acknowledged_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT DO NOTHING");
  // ON CONFLICT DO NOTHING keeps the first row for a channel and raised time, as the primary key
  // allows just one.
  insert->BindInt(1, channel);
  insert->BindText(2, raisedAt);
  insert->BindText(3, by);
  insert->BindText(4, now);
  insert->Execute();
}

}  // namespace kw::archive
