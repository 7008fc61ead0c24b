#include "error_reply.h"

#include <nlohmann/json.hpp>

namespace kw::server {

void ReplyError(httplib::Response& response, int status, std::string_view message) {
  response.status = status;
  // A reason may quote a database's words: bytes that are not UTF-8 are
  // replaced rather than failing the answer.
  response.set_content(
      nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
      "application/json");
}

}  // namespace kw::server
