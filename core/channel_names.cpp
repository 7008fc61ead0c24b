/*
 * Holds each channel's stored column name by channel index and finds a channel by caption or
 * column name, scanning indices upward so the lowest matching index is returned.
 */
#include "channel_names.h"

namespace kw {

// Entries follow channel index order, so kChannelColumns[k] names the same channel as
// kChannelTable[k]; reordering one array alone mismatches lookups and stored columns.
const std::array<std::string_view, kChannelCount> kChannelColumns = {
    "beacon_valid",     "sw_vers_id",       "boot_counts",   "uptime",           "curr_time",
    "free_mem",         "largest_mem",      "temp_0",        "temp_1",           "flash_free",
    "flash_status",     "batt_curr",        "solar_volt",    "batt_1_temp",      "batt_2_temp",
    "batt_volt",        "pcu_curr",         "pru_temp",      "meas_5v",          "meas_3v3",
    "thres_batt_temp",  "thres_batt_shut",  "thres_1_batt",  "thres_2_batt",     "thres_3_batt",
    "thres_4_batt",     "pdu_status",       "temp_disabled", "warn_1_batt_volt", "warn_2_batt_volt",
    "warn_3_batt_volt", "warn_4_batt_volt", "last_rssi",     "avg_rssi",         "packets_rx",
    "packets_rx_ok",    "packets_tx",       "last_freq_err", "com_temp",         "pl_beacon_temp_1",
    "pl_beacon_temp_2", "pl_beacon_temp_3",
};

std::optional<int> ChannelNamed(std::string_view name) {
  for (int index = 0; index < kChannelCount; ++index) {
    const auto k = static_cast<std::size_t>(index);
    // Exact, case-sensitive comparison: "solar volt" finds nothing.
    if (kChannelTable[k].Caption == name || kChannelColumns[k] == name) {
      return index;
    }
  }
  return std::nullopt;
}

}  // namespace kw
