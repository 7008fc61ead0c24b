#pragma once
// The stations' inbox: single frames posted as forms, as stations share
// them with telemetry servers, and whole logs. Everything goes through the
// one writer, committed before the answer.

#include <httplib.h>

#include <memory>
#include <optional>

#include "inbox_writer.h"
#include "tokens.h"

namespace kw::server {

// `tokens`: who may post; none for an inbox open to every station. Both
// must outlive the server.
void AddInboxRoutes(httplib::Server& http, InboxWriter& writer, const std::optional<StationTokens>& tokens);

// For the server's pre-routing step: answers 413 to a form whose declared
// length is far too long, before its body is read (the connection is then
// closed); true when it did.
bool RefuseLongForm(const httplib::Request& request, httplib::Response& response);

}  // namespace kw::server
