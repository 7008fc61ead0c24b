#pragma once
// The page: its files from the web root, and nothing outside it.

#include <httplib.h>

#include "server_context.h"

namespace kw::server {

void AddPageRoutes(httplib::Server& http, const ServerContext& context);

}  // namespace kw::server
