/*
 * Picks the batching server merge or the per-statement in-process one by connection.
 */
#include "frame_merge.h"

namespace kw::archive {

std::unique_ptr<FrameMerge> MakeFrameMerge(SqlConnection& db, std::int64_t stationId) {
  return db.IsServer() ? MakePostgresMerge(db, stationId) : MakeSqliteMerge(db, stationId);
}

}  // namespace kw::archive
