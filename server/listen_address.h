#pragma once
// Where the server listens, as given to --listen: HOST:PORT, an IPv6 host
// in brackets ([::1]:8080). Port 0 asks the system for a free port.

#include <optional>
#include <string>
#include <string_view>

namespace kw::server {

struct ListenAddress {
  // Loopback unless told otherwise: the server is for a reverse proxy on
  // the same machine, which adds TLS.
  std::string Host = "127.0.0.1";
  int Port = 8080;
};

// Nothing for an empty host, a missing or non-numeric port, or one over
// 65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// "http://HOST:PORT/", brackets around an IPv6 host.
std::string BaseUrl(const ListenAddress& address);

}  // namespace kw::server
