#pragma once
// The read API: the archive's channels, beacons, stations and the stream of
// new beacons, open to every reader on the listen address.

#include <httplib.h>

#include "server_context.h"

namespace kw::server {

void AddReadRoutes(httplib::Server& http, const ServerContext& context);

}  // namespace kw::server
