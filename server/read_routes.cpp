#include "read_routes.h"

namespace kw::server {

void AddReadRoutes(httplib::Server& /*http*/, const ServerContext& /*context*/) {}

}  // namespace kw::server
