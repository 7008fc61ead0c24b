#include "page_routes.h"

namespace kw::server {

void AddPageRoutes(httplib::Server& /*http*/, const ServerContext& /*context*/) {}

}  // namespace kw::server
