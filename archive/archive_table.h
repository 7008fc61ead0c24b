#pragma once
// The CSV table of an archive's selection: the table kittiwake-decode
// writes for a log, a row for every beacon in order of first reception.
// kittiwake-archive export and the mission server both write it through
// here, so they give the same bytes.

#include <cstdint>
#include <span>
#include <string_view>

#include "archive.h"
#include "beacon_decoder.h"
#include "csv_writer.h"
#include "frame_buffer.h"

namespace kw::archive {

// A beacon's row: its 205 bytes decoded.
class TableRows {
 public:
  explicit TableRows(CsvWriter& table) : table_(table) {}
  void Write(std::string_view rxTime, std::span<const std::uint8_t> beacon);

 private:
  CsvWriter& table_;
  FrameBuffer frame_;
  ChannelValues values_{};
};

// The rows of the selected beacons, header not included; returns their
// number. Throws ArchiveError, also for a stored beacon that is not 205
// bytes.
std::uint64_t WriteTableRows(Archive& archive, const BeaconQuery& query, CsvWriter& table);

}  // namespace kw::archive
