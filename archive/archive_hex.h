#pragma once
// The HEX dump of an archive's selection: the dump kittiwake-decode writes
// for a log, a line for every distinct frame in order of first reception
// (Archive::ForEachFrame). A beacon is kept un-escaped, so its line is the
// frame escaped as a KISS log holds it; another frame's line is its bytes
// as they stood in the log. kittiwake-archive and the window's archive view
// both write it through here.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "archive.h"
#include "hex_writer.h"

namespace kw::archive {

struct HexDumpCounts {
  std::uint64_t Beacons = 0;
  std::uint64_t OtherFrames = 0;  // lines of frames that are not beacons
  std::uint64_t Cut = 0;          // of those, frames longer than the archive keeps whole
};

using BeaconVisit = std::function<void(std::string_view rxTime, std::span<const std::uint8_t> frame)>;

// Writes the selection's lines to `dump`. `beacon`, when given, sees every
// beacon (its 205 bytes) before its line, for a table written beside.
// Throws ArchiveError, also for a stored beacon that is not 205 bytes.
HexDumpCounts WriteHexDump(Archive& archive, const BeaconQuery& query, HexDumpWriter& dump,
                           const BeaconVisit& beacon = {});

// Throws ArchiveError unless `frame` is a beacon's 205 bytes.
void CheckBeacon(const Archive& archive, std::span<const std::uint8_t> frame);

// The note for frames written cut: "1 frame longer than 65536 bytes is
// written cut to the first 65536 bytes, which is what the archive keeps of
// it"; empty for none.
std::string CutFramesNote(std::uint64_t cut);

}  // namespace kw::archive
