#pragma once
// The mission server: one HTTP server over the archive, holding the
// stations' inbox, the read API and the page. Every part opens its own
// connections to the archive; the server only owns the listening socket,
// the request threads and their limits.

#include <memory>

#include "listen_address.h"
#include "problem.h"
#include "server_context.h"

namespace httplib {
class Server;
}

namespace kw::server {

class MissionServer {
 public:
  explicit MissionServer(ServerContext context);
  ~MissionServer();
  MissionServer(const MissionServer&) = delete;
  MissionServer& operator=(const MissionServer&) = delete;

  // Binds the address (port 0: a free one) before anything is served, so
  // that the address named at startup is the one in use.
  Problem Bind(const ListenAddress& address);
  // The bound address, with the real port.
  const ListenAddress& Address() const { return bound_; }

  // Serves until Stop(); then every request taken is answered before this
  // returns.
  Problem Run();
  // From any thread; stops taking connections.
  void Stop();

 private:
  ServerContext context_;
  std::unique_ptr<httplib::Server> http_;
  ListenAddress bound_;
};

}  // namespace kw::server
