/*
 * Writes the .ksy text by concatenating strings. A fixed header declares little-endian and a seq
 * that splits the frame into command byte, address header, beacon text and telemetry, sized from
 * kiss::BEACON_LENGTH and the beacon text constants. Then two instances per channel from the
 * channel table: raw_<column> reads the field at its byte place, and <column> is the calibration
 * as an infix expression over raw_<column>.
 */
#include "kaitai_description.h"

#include "beacon_decoder.h"
#include "calibration_text.h"
#include "channel_names.h"
#include "channel_table.h"
#include "kiss.h"

namespace kw::describe {
namespace {

// A double-quoted YAML scalar: captions and units are short texts of the
// channel table, but a quote or backslash must not end the string.
std::string Quoted(std::string_view text) {
  // Only a quote or backslash gets a backslash before it; every other character passes through
  // unchanged.
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "\"";
}

// Width 1 gives u1, 2 gives u2, and any other width gives u4.
std::string RawType(int width) {
  switch (width) {
    case 1:
      return "u1";
    case 2:
      return "u2";
    default:
      return "u4";
  }
}

}  // namespace

std::string KaitaiDescription() {
  // The four seq sizes add up to the whole frame: 1 + (kBeaconTextFirst - 2) + kBeaconTextLength +
  // (BEACON_LENGTH - (kBeaconTextFirst - 1) - kBeaconTextLength) = BEACON_LENGTH.
  std::string out =
      "meta:\n"
      "  id: kittiwake_beacon\n"
      "  title: KITTIWAKE beacon\n"
      "  endian: le\n"
      "doc: |\n"
      "  One beacon of the satellite KITTIWAKE as a station's TNC hands it over in\n"
      "  KISS: the command byte, then the AX.25 frame, " +
      std::to_string(kiss::BEACON_LENGTH) +
      " bytes in all. Written by\n"
      "  kittiwake-decode --describe ksy from the decoder's own channel table. Each\n"
      "  instance without the raw_ prefix is a channel's engineering value: evaluated\n"
      "  in IEEE double as written, step by step, it is the decoder's value to the\n"
      "  last bit, before any rounding for display.\n"
      "seq:\n"
      "  - id: command\n"
      "    type: u1\n"
      "    doc: KISS command byte\n"
      "  - id: header\n"
      "    size: " +
      std::to_string(kBeaconTextFirst - 2) +
      "\n"
      "    doc: AX.25 address header, control and protocol identifier\n"
      "  - id: text\n"
      "    size: " +
      std::to_string(kBeaconTextLength) +
      "\n"
      "    doc: beacon text, as the list of beacon texts shows it\n"
      "  - id: telemetry\n"
      "    size: " +
      std::to_string(static_cast<int>(kiss::BEACON_LENGTH) - (kBeaconTextFirst - 1) - kBeaconTextLength) +
      "\n"
      "    doc: the channels' raw fields, by position in the instances below\n"
      "instances:\n";
  for (const ChannelInfo& channel : kChannelTable) {
    const std::string column(kChannelColumns[static_cast<std::size_t>(channel.Index)]);
    const Calibration& calibration = kChannelCalibration[static_cast<std::size_t>(channel.Index)];
    std::string doc = "Channel " + std::to_string(channel.Index) + " \"" + std::string(channel.Caption) + "\" (" +
                      std::string(GroupName(channel.Group)) + ")";
    if (!channel.Unit.empty()) {
      doc += ", unit " + std::string(channel.Unit);
    }
    out += "  raw_" + column + ":\n";
    // Counted from the command byte at 0, as in the seq, so Position 17 gives pos 16.
    out += "    pos: " + std::to_string(channel.Field.Position - 1) + "\n";
    out += "    type: " + RawType(channel.Field.Width) + "\n";
    out += "    doc: " + Quoted("raw field of " + std::string(channel.Caption)) + "\n";
    out += "  " + column + ":\n";
    // The expression names the raw instance written just above, so each engineering value is
    // computed from its own field.
    out += "    value: " + Quoted(InfixExpression(calibration, "raw_" + column)) + "\n";
    out += "    doc: " + Quoted(doc) + "\n";
  }
  return out;
}

}  // namespace kw::describe
