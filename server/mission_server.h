#pragma once
// The mission server: one HTTP server over the archive, holding the
// stations' inbox, the read API and the page. Every part opens its own
// connections to the archive; the server only owns the listening socket,
// the request threads and their limits.

#include <memory>
#include <optional>

#include "listen_address.h"
#include "problem.h"
#include "server_context.h"
#include "tokens.h"

namespace httplib {
class Server;
}
namespace kw::archive {
class Archive;
}

namespace kw::server {

class InboxWriter;

class MissionServer {
 public:
  // `writerArchive`: the inbox writer's own connection, opened for import.
  // `tokens`: who may post, or none for an inbox open to every station.
  MissionServer(ServerContext context, std::unique_ptr<archive::Archive> writerArchive,
                std::optional<StationTokens> tokens);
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
  std::optional<StationTokens> tokens_;
  // Declared before the HTTP server, so that it is gone only after every
  // request that waits for it has been answered.
  std::unique_ptr<InboxWriter> writer_;
  std::unique_ptr<httplib::Server> http_;
  ListenAddress bound_;
  int listener_ = -1;  // the listening socket, which the HTTP server owns
};

}  // namespace kw::server
