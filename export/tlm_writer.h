#pragma once
// The fixed-width sheet of the one record on view: a title, a rule, a blank
// line, then two channels to a line with the texts the window shows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "channel_table.h"
#include "export_result.h"
#include "telemetry_record.h"
#include "text_output.h"
#include "value_format.h"

namespace kw {

struct TlmRow {
  std::string Caption;
  std::string Value;
  std::string Unit;
};

using TlmRows = std::array<TlmRow, kChannelCount>;

inline constexpr std::string_view kTlmTitle = "KITTIWAKE Telemetry Decoder  -  beacon telemetry sheet";

// `text` followed by blanks up to `width` characters; a longer text is kept
// whole, so the fields after it move right rather than lose characters.
std::string PadRight(std::string_view text, std::int16_t width);

// The line of channels `left` and `left + 1`.
std::string TlmPairLine(const TlmRow& left, const TlmRow& right);

// The rows of a record as the record view shows it: table captions, display
// texts and units. A null record gives empty value texts.
TlmRows TlmRowsFor(const TelemetryRecord* record, const FormatOptions& options);

void WriteTlmSheet(TextOutput& out, const TlmRows& rows);

}  // namespace kw
