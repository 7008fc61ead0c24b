#pragma once
// The semicolon-separated table: a header of captions, then one line per
// record with its reception time and all 42 values in the "0.00" pattern,
// each field followed by ";" and every line ended by CR LF.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channel_table.h"
#include "export_result.h"
#include "telemetry_record.h"
#include "text_output.h"

namespace kw {

using ChannelTexts = std::array<std::string, kChannelCount>;

// The captions as the channel table gives them.
ChannelTexts TableCaptions();

// Writes the table line by line, so a table of any length streams through.
class CsvWriter {
 public:
  CsvWriter(TextOutput& out, char decimalSeparator) : out_(out), separator_(decimalSeparator) {}

  void WriteHeader(const ChannelTexts& captions);
  void WriteRecord(std::string_view rxTime, const ChannelValues& values);

 private:
  // Telemetry repeats itself: thresholds, versions and flags stay the same
  // for thousands of beacons, and the readings of a pass move within a few
  // hundred raw steps. Each channel keeps the texts of its recent values in
  // a small table indexed by the value's bits; a value met again is copied
  // instead of formatted, which is most of them.
  struct KeptText {
    std::uint64_t Bits = 0;   // the value's bit pattern
    std::uint8_t Kind = 0;    // and its kind
    std::uint8_t Length = 0;  // 0: nothing kept
    std::array<char, 30> Text{};
  };
  static constexpr std::size_t kKeptPerChannel = 256;

  TextOutput& out_;
  char separator_;
  std::vector<KeptText> kept_ = std::vector<KeptText>(kChannelCount * kKeptPerChannel);
};

}  // namespace kw
