/*
 * Splits a HOST:PORT listen value into a ListenAddress, and turns one back into a base URL,
 * putting back the brackets an IPv6 host needs.
 */
#include "listen_address.h"

#include <charconv>

namespace kw::server {

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port "8080".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 host needs its brackets
  }
  int number = -1;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The end check refuses trailing text such as "80x"; "-1" parses but fails the range.
  if (host.empty() || port.empty() || ec != std::errc{} || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    return std::nullopt;
  }
  return ListenAddress{std::string(host), number};
}

std::string BaseUrl(const ListenAddress& address) {
  // Only an IPv6 host contains a colon, so it alone gets brackets.
  const bool v6 = address.Host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port) + "/";
}

}  // namespace kw::server
