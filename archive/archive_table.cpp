#include "archive_table.h"

#include <algorithm>

#include "archive_hex.h"

namespace kw::archive {

void TableRows::Write(std::string_view rxTime, std::span<const std::uint8_t> beacon) {
  // Cells beyond 205 stay zero: the decoder reads the beacon's last
  // channel with a high byte of 0.
  std::copy(beacon.begin(), beacon.end(), frame_.MutableData());
  DecodeChannels(frame_, values_);
  table_.WriteRecord(rxTime, values_);
}

std::uint64_t WriteTableRows(Archive& archive, const BeaconQuery& query, CsvWriter& table) {
  TableRows rows(table);
  std::uint64_t count = 0;
  archive.ForEachBeacon(query, [&](const ArchivedBeacon& beacon) {
    CheckBeacon(archive, beacon.Frame);
    ++count;
    rows.Write(beacon.RxTime, beacon.Frame);
  });
  return count;
}

}  // namespace kw::archive
