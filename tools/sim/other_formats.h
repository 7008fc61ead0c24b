#pragma once
// The simulated beacons as other stations' software writes them, for the
// samples and the tests of reading those formats: KISS logs with binary
// time stamps, the telemetry database's frame exports (older and newer) and
// the telemetry forwarder's hex log. The same simulator state gives the same
// beacons in every format.

#include <cstdint>
#include <optional>
#include <string_view>

#include "beacon_simulator.h"
#include "log_writer.h"

namespace kw::sim {

enum class OutputFormat : std::uint8_t {
  Kiss = 0,              // our stations' KISS log, text time stamps
  KissBinaryStamps = 1,  // KISS, 9-byte binary time stamps
  DatabaseExport = 2,    // "TIME|HEX"
  DatabaseExportV2 = 3,  // "TIME|HEX|STATION|SEQUENCE"
  ForwarderLog = 4,      // "TIME.mmm|STATION|HEX"
};

// "kiss", "kiss-binary-stamps", "db-export", "db-export-v2", "forwarder".
std::optional<OutputFormat> OutputFormatNamed(std::string_view name);

// The station that heard the beacons, where a format names it.
inline constexpr std::string_view kSimStation = "KT1GS";

// Writes the next `count` beacons of `simulator` in `format`; `identity`
// must be the one the simulator was made with.
WriteResult WriteBeaconsAs(BeaconSimulator& simulator, const BeaconIdentity& identity, OutputFormat format,
                           std::uint64_t count, const ByteSink& sink);

}  // namespace kw::sim
