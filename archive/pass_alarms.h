#pragma once
// A pass's alarms under a limits model: the beacons of the pass before and
// of the pass itself run through the one evaluator, in order, so that a
// state the pass before ended in is no news and one it cleared is.

#include <vector>

#include "limit_event.h"
#include "limit_model.h"
#include "pass_list.h"
#include "sql_connection.h"

namespace kw::archive {

struct PassAlarms {
  std::vector<limits::LimitEvent> Raised;   // entered a yellow or red state in the pass, or a rule that fired
  std::vector<limits::LimitEvent> Cleared;  // came back to nominal in the pass
  // Channels still out of bounds at the pass's end, with the event that
  // put them there (which may lie in the pass before).
  std::vector<limits::LimitEvent> Standing;
};

// passes[index]'s alarms; record numbers count the pass's beacons from 1.
PassAlarms AlarmsOfPass(SqlConnection& db, const std::vector<Pass>& passes, std::size_t index,
                        const limits::LimitModel& model);

}  // namespace kw::archive
