#pragma once
// The limits kept in the archive, so that every station and the team judge
// the same beacons by the same bounds, and the alarms of its history under
// them. Alarms are not stored: they follow from the beacons and the limits,
// so new limits re-judge the whole history at once. What is stored is who
// acknowledged which alarm, by its channel and the time it began.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "beacon_query.h"
#include "limit_event.h"
#include "limit_model.h"
#include "sql_connection.h"

namespace kw::archive {

struct StoredLimits {
  std::string Name;  // the file's name when it was stored
  std::string Text;  // the limits file as written
};

// Nothing when the archive keeps no limits.
std::optional<StoredLimits> ReadStoredLimits(SqlConnection& db);
// Inside a writing transaction; the text must be a limits file that reads.
void StoreLimits(SqlConnection& db, const StoredLimits& limits);
void ClearStoredLimits(SqlConnection& db);

// One alarm of the history: from the event that raised it to the one that
// cleared it (none while it stands at the end of the range). A rule's
// alarm (a reset, a reboot, a change) is raised and over in one beacon.
struct AlarmEpisode {
  limits::LimitEvent Raised;
  std::optional<limits::LimitEvent> Cleared;
  limits::LimitState Worst = limits::LimitState::Nominal;  // bounds only: the worst state it reached
  double WorstValue = 0;
  std::string AcknowledgedBy;  // empty while not acknowledged
  std::string AcknowledgedAt;
};

// The alarms of the selected beacons in order of first reception (the
// query's stations and bounds select them as export does).
std::vector<AlarmEpisode> AlarmHistory(SqlConnection& db, const limits::LimitModel& model, const BeaconQuery& query);

// Records that `by` acknowledged the alarm of `channel` raised at `raisedAt`
// (the reception time it began), at `now`; inside a writing transaction.
// Acknowledging again keeps the first acknowledgement.
void Acknowledge(SqlConnection& db, int channel, std::string_view raisedAt, std::string_view by, std::string_view now);

}  // namespace kw::archive
