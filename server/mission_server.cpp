#include "mission_server.h"

#include <httplib.h>

#include <chrono>

#include "page_routes.h"
#include "read_routes.h"

namespace kw::server {
namespace {

// Streaming readers (a hundred at least) and posting stations (fifty) hold a
// thread each while they are connected.
constexpr std::size_t kRequestThreads = 256;
// A client that sends or reads nothing for this long gives its thread back.
constexpr std::chrono::seconds kIoTimeout{5};
// Stations post frame after frame on one connection.
constexpr std::size_t kRequestsPerConnection = 10'000;

}  // namespace

MissionServer::MissionServer(ServerContext context)
    : context_(std::move(context)), http_(std::make_unique<httplib::Server>()) {
  http_->new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
  http_->set_read_timeout(kIoTimeout);
  http_->set_write_timeout(kIoTimeout);
  http_->set_keep_alive_timeout(kIoTimeout.count());
  http_->set_keep_alive_max_count(kRequestsPerConnection);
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
