#include "mission_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

#include "archive.h"
#include "inbox_routes.h"
#include "inbox_writer.h"
#include "page_routes.h"
#include "read_routes.h"

namespace kw::server {
namespace {

// Every open connection holds a thread while it is open, even one that
// sends nothing until its timeout: streaming readers (a hundred at least),
// posting stations (fifty) and room for a thousand idle or slow clients
// before a station has to wait. An idle thread costs only its stack's
// address space.
constexpr std::size_t kRequestThreads = 1024;
// A client that sends or reads nothing for this long gives its thread back.
constexpr std::chrono::seconds kIoTimeout{5};
// Stations post frame after frame on one connection.
constexpr std::size_t kRequestsPerConnection = 10'000;
// The longest body of any request: an uploaded log (the inbox bounds each
// route's own).
constexpr std::size_t kLongestBody = 256 * 1024 * 1024;

}  // namespace

MissionServer::MissionServer(ServerContext context, std::unique_ptr<archive::Archive> writerArchive,
                             std::optional<StationTokens> tokens)
    : context_(std::move(context)),
      tokens_(std::move(tokens)),
      writer_(std::make_unique<InboxWriter>(context_.Archive, std::move(writerArchive))),
      http_(std::make_unique<httplib::Server>()) {
  http_->new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
  // An answer's header and body go out in two writes; without this the
  // body would wait for the client's delayed acknowledgement.
  http_->set_tcp_nodelay(true);
  http_->set_read_timeout(kIoTimeout);
  http_->set_write_timeout(kIoTimeout);
  http_->set_keep_alive_timeout(kIoTimeout.count());
  http_->set_keep_alive_max_count(kRequestsPerConnection);
  http_->set_socket_options([this](int socket) {
    httplib::default_socket_options(socket);
    listener_ = socket;
  });
  http_->set_payload_max_length(kLongestBody);
  http_->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    return RefuseLongForm(request, response) ? httplib::Server::HandlerResponse::Handled
                                             : httplib::Server::HandlerResponse::Unhandled;
  });
  AddInboxRoutes(*http_, *writer_, tokens_);
  AddReadRoutes(*http_, context_);
  AddPageRoutes(*http_, context_);
}

MissionServer::~MissionServer() = default;

Problem MissionServer::Bind(const ListenAddress& address) {
  const std::string subject = address.Host + ":" + std::to_string(address.Port);
  int port = -1;
  if (address.Port == 0) {
    port = http_->bind_to_any_port(address.Host);
  } else if (http_->bind_to_port(address.Host, address.Port)) {
    port = address.Port;
  }
  if (port <= 0) {
    return Problem::Said(subject, Action::Open, "the address cannot be listened on (in use, or not this machine's)");
  }
  // The library listens with a queue of a few connections: stations that
  // connect at once while the accepting thread waits for a core would be
  // dropped and try again a second later. Listening again only deepens the
  // queue.
  if (listener_ >= 0) {
    ::listen(listener_, SOMAXCONN);
  }
  bound_ = ListenAddress{address.Host, port};
  return {};
}

Problem MissionServer::Run() {
  if (!http_->listen_after_bind()) {
    return Problem::Said(BaseUrl(bound_), Action::None, "stopped listening unexpectedly");
  }
  return {};
}

void MissionServer::Stop() { http_->stop(); }

}  // namespace kw::server
