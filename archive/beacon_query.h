#pragma once
// Which beacons and frames a query of the archive selects, and the SQL that
// selects them.

#include <string>
#include <string_view>
#include <vector>

#include "sql_connection.h"

namespace kw::archive {

// Which beacons a query selects. A beacon's time is its first reception
// (among the chosen stations' receptions, when stations are given); bounds
// are inclusive texts "YYYY-MM-DD hh:mm:ss", empty for none. With a bound,
// beacons of unknown time are left out.
struct BeaconQuery {
  std::string From;
  std::string To;
  std::vector<std::string> Stations;  // call signs; empty for all stations
};

// "YYYY-MM-DD[ hh[:mm[:ss]]]" (or "T" for the blank) as a full inclusive
// bound: a lower bound is filled with the earliest time it stands for, an
// upper bound with the latest ("2026-03-01" as upper bound gives
// "2026-03-01 23:59:59"). Returns an empty string for a malformed text or a
// date or time that does not exist ("2024-13-01", "2023-02-29", "24:00").
std::string TimeBound(std::string_view text, bool upper);

// Why a bound named `name` ("--from", "to") was refused by TimeBound, in
// one line, for every reader that takes bounds from a person.
std::string TimeBoundRefusal(std::string_view name);

// The beacons a query selects, as columns t (the stored time), frame and id;
// the values go in as parameters, bound by BindQuery.
std::string SelectBeacons(const BeaconQuery& q);

// The other frames a query selects, as SelectBeacons selects beacons, as
// columns t, arrival (the row of each one's first reception into the
// archive, any station's), raw and raw_length, in order of t and arrival;
// the parameters are SelectBeacons'.
std::string SelectOtherFrames(const BeaconQuery& q);

// Binds the query's values to a statement of SelectBeacons or
// SelectOtherFrames. The texts bound stay in `values` until the statement
// has run.
void BindQuery(SqlStatement& statement, const BeaconQuery& q, std::vector<std::string>& values);

}  // namespace kw::archive
