/*
 * Turns the text given to --kiss-tcp and --serial into a host and port, or a device and baud. Any
 * part the text leaves out keeps the header's default, and any text that cannot be used gives
 * nullopt. It also words the mistakes.
 */
#include "live_address.h"

#include <string_view>

#include "byte_source.h"
#include "option_reader.h"

namespace kw::cli {

std::optional<HostPort> ParseHostPort(const std::string& text) {
  HostPort result;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    result.Host = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return std::nullopt;
    }
  } else {
    // For example, "tnc.local:8001" splits into host "tnc.local" and rest ":8001"; "tnc.local" has
    // no colon, so rest is empty and the default port stays.
    const auto colon = rest.rfind(':');
    if (colon != std::string_view::npos && rest.find(':') != colon) {
      return std::nullopt;  // an IPv6 address needs its brackets to be told from the port
    }
    result.Host = std::string(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (!rest.empty()) {
    rest.remove_prefix(1);
    // Port 0 is refused, and so is anything above 65535, which from_chars reports as out of range
    // for uint16_t.
    if (!ParseWhole(rest, result.Port) || result.Port == 0) {
      return std::nullopt;
    }
  }
  if (result.Host.empty()) {
    return std::nullopt;
  }
  return result;
}

std::optional<SerialPort> ParseSerialPort(const std::string& text) {
  SerialPort result;
  const auto colon = text.rfind(':');
  result.Device = text.substr(0, colon);
  if (colon != std::string::npos) {
    if (!ParseWhole(std::string_view(text).substr(colon + 1), result.Baud) || !live::IsSupportedBaud(result.Baud)) {
      return std::nullopt;
    }
  }
  if (result.Device.empty()) {
    return std::nullopt;
  }
  return result;
}

std::string BadHostPort(const std::string& text) { return "--kiss-tcp needs HOST:PORT, not '" + text + "'"; }

std::string BadSerialPort(const std::string& text) {
  return "--serial needs DEVICE or DEVICE:BAUD with a standard baud rate, not '" + text + "'";
}

}  // namespace kw::cli
