/*
 * Writes the simulator's beacons in the other stations' formats, one sink call per beacon, with
 * one buffer cleared and reused for each beacon. The plain KISS format is left to the simulator's
 * own writer. OutputFormatNamed turns a name into the format whose value is that name's place in
 * kNames.
 */
#include "other_formats.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "channel_codec.h"
#include "kiss_escape.h"
#include "reception_time.h"
#include "rx_time.h"
#include "hex_digits.h"

namespace kw::sim {
namespace {

// The order must match OutputFormat's values, since a name's index becomes the format.
constexpr std::array<std::string_view, 5> kNames = {"kiss", "kiss-binary-stamps", "db-export", "db-export-v2",
                                                    "forwarder"};

// Stations' clocks give milliseconds; ours are made up but repeatable.
std::uint64_t Milliseconds(std::uint64_t beacon) { return (beacon * 137) % 1000; }

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The frame without its KISS command byte, as upper-case hex digits.
void AppendHex(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  AppendHexDigits(out, frame.subspan(1));
}

}  // namespace

std::optional<OutputFormat> OutputFormatNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      return static_cast<OutputFormat>(i);
    }
  }
  return std::nullopt;
}

WriteResult WriteBeaconsAs(BeaconSimulator& simulator, const BeaconIdentity& identity, OutputFormat format,
                           std::uint64_t count, const ByteSink& sink) {
  if (format == OutputFormat::Kiss) {
    return simulator.WriteBeacons(count, sink);
  }
  WriteResult result;
  std::vector<std::uint8_t> out;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (!simulator.Advance()) {
      result.Stop = WriteResult::Stop::EndOfCalendar;
      break;
    }
    const SimBeacon& beacon = simulator.Current();
    const BeaconFrame frame = EncodeBeacon(beacon.Values, identity);
    // Taken from the beacon's place within this call, so each call starts again at 0 ms: n = 1
    // gives 137 ms, and n = 8 gives 1096 % 1000 = 96 ms.
    const std::uint64_t ms = Milliseconds(n);
    // Throws std::out_of_range for a time outside kFirstRxTime..kLastRxTime.
    const std::string time = FormatRxTime(beacon.RxTime);
    char sequence[24];
    out.clear();
    switch (format) {
      case OutputFormat::Kiss:
        break;
      case OutputFormat::KissBinaryStamps: {
        // The reception second in milliseconds plus the made-up milliseconds; the stamp goes out
        // as its own KISS frame ahead of the beacon frame.
        const std::string stamp = EncodeBinaryTimeStamp(static_cast<std::uint64_t>(beacon.RxTime) * 1000 + ms);
        kiss::AppendFramed(out, std::span(reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size()));
        kiss::AppendFramed(out, frame);
        break;
      }
      case OutputFormat::DatabaseExport:
        AppendText(out, time);
        AppendText(out, "|");
        AppendHex(out, frame);
        AppendText(out, "\n");
        break;
      case OutputFormat::DatabaseExportV2:
        AppendText(out, time);
        AppendText(out, "|");
        AppendHex(out, frame);
        AppendText(out, "|");
        AppendText(out, kSimStation);
        // The sequence counts from 1 within each call; 24 bytes hold the '|', the 20 digits of the
        // largest 64-bit value, the newline and the terminator.
        std::snprintf(sequence, sizeof sequence, "|%llu\n", static_cast<unsigned long long>(n) + 1);
        AppendText(out, sequence);
        break;
      case OutputFormat::ForwarderLog:
        AppendText(out, time);
        std::snprintf(sequence, sizeof sequence, ".%03u|", static_cast<unsigned>(ms));
        AppendText(out, sequence);
        AppendText(out, kSimStation);
        AppendText(out, "|");
        AppendHex(out, frame);
        AppendText(out, "\n");
        break;
    }
    // A refused beacon is not counted, so Beacons and Bytes report only what the sink took.
    if (!sink(out)) {
      result.Stop = WriteResult::Stop::SinkFailed;
      break;
    }
    ++result.Beacons;
    result.Bytes += out.size();
  }
  return result;
}

}  // namespace kw::sim
