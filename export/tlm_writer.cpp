/*
 * Builds the fixed-width TLM sheet. TlmRowsFor fills one row per entry of kChannelTable, at that
 * channel's index. PadRight widens each field, and TlmPairLine puts two rows side by side.
 * WriteTlmSheet writes the title, a rule of '=' as long as the title, a blank line, then one pair
 * line per two rows.
 */
#include "tlm_writer.h"

namespace kw {
namespace {

// Field widths of a pair line: caption, value, unit for each channel; the
// right-hand unit is narrower so a line stays within 106 characters.
constexpr std::int16_t kCaptionWidth = 32;
constexpr std::int16_t kValueWidth = 10;
constexpr std::int16_t kLeftUnitWidth = 10;
constexpr std::int16_t kRightUnitWidth = 8;
constexpr std::string_view kPairSeparator = " |  ";

}  // namespace

std::string PadRight(std::string_view text, std::int16_t width) {
  std::string result(text);
  // Worked out in signed arithmetic, so a text longer than `width` gives a negative count and no
  // padding instead of a wrapped huge one: "Batt V" at width 10 gets 4 blanks.
  const std::ptrdiff_t missing = std::ptrdiff_t{width} - static_cast<std::ptrdiff_t>(text.size());
  if (missing > 0) {
    result.append(static_cast<std::size_t>(missing), ' ');
  }
  return result;
}

// With every field inside its width, a line is 32 + 10 + 10 + 4 + 32 + 10 + 8 = 106 characters.
std::string TlmPairLine(const TlmRow& left, const TlmRow& right) {
  std::string line;
  line += PadRight(left.Caption, kCaptionWidth);
  line += PadRight(left.Value, kValueWidth);
  line += PadRight(left.Unit, kLeftUnitWidth);
  line += kPairSeparator;
  line += PadRight(right.Caption, kCaptionWidth);
  line += PadRight(right.Value, kValueWidth);
  line += PadRight(right.Unit, kRightUnitWidth);
  return line;
}

TlmRows TlmRowsFor(const TelemetryRecord* record, const FormatOptions& options) {
  TlmRows rows;
  for (const ChannelInfo& channel : kChannelTable) {
    TlmRow& row = rows[static_cast<std::size_t>(channel.Index)];
    row.Caption = channel.Caption;
    row.Unit = channel.Unit;
    if (record != nullptr) {
      row.Value = DisplayText(channel.Index, record->Values[static_cast<std::size_t>(channel.Index)], options);
    }
  }
  return rows;
}

void WriteTlmSheet(TextOutput& out, const TlmRows& rows) {
  out.Append(kTlmTitle);
  out.AppendLineEnd();
  out.Append(std::string(kTlmTitle.size(), '='));
  out.AppendLineEnd();
  out.AppendLineEnd();
  // Takes rows 0 and 1, then 2 and 3, and so on; the test k + 1 < size keeps rows[k + 1] in range.
  for (std::size_t k = 0; k + 1 < rows.size(); k += 2) {
    out.Append(TlmPairLine(rows[k], rows[k + 1]));
    out.AppendLineEnd();
  }
}

}  // namespace kw
