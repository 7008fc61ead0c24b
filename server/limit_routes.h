#pragma once
// The routes of passes, their digests and the alarms under the limits the
// archive keeps: what `kittiwake-archive passes`, `digest` and `alarms`
// give, as JSON.
//
//   GET /api/v1/passes?gap=MINUTES           every pass, merged over stations
//   GET /api/v1/passes/{N|latest}/digest?history=N
//   GET /api/v1/alarms?from=&to=&station=    the history's alarms
//   GET /api/v1/limits/state?record=R        each channel's state in a beacon
//                                            (the newest by default)

#include <httplib.h>

#include "server_context.h"

namespace kw::server {

void AddLimitRoutes(httplib::Server& http, const ServerContext& context);

}  // namespace kw::server
