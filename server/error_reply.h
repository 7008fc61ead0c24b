#pragma once
// The one shape of an error answer: {"error":"one line"} with its status.

#include <httplib.h>

#include <string_view>

namespace kw::server {

void ReplyError(httplib::Response& response, int status, std::string_view message);

}  // namespace kw::server
