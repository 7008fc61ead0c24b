#pragma once
// How a live source is named on the command line, the same for every
// program that receives: "--kiss-tcp HOST:PORT" and "--serial DEVICE[:BAUD]".

#include <cstdint>
#include <optional>
#include <string>

#include "live_config.h"

namespace kw::cli {

struct HostPort {
  std::string Host;
  std::uint16_t Port = live::kUsualKissTcpPort;
};
// "HOST:PORT", "[v6]:PORT", or HOST alone for the usual KISS port 8001.
std::optional<HostPort> ParseHostPort(const std::string& text);

struct SerialPort {
  std::string Device;
  int Baud = live::kUsualBaud;
};
// "DEVICE" or "DEVICE:BAUD".
std::optional<SerialPort> ParseSerialPort(const std::string& text);

// The mistakes' words, for a program that says them.
std::string BadHostPort(const std::string& text);
std::string BadSerialPort(const std::string& text);

}  // namespace kw::cli
