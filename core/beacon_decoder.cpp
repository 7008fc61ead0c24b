#include "beacon_decoder.h"

#include <charconv>
#include <type_traits>
#include <utility>

#include "ax25_header.h"
#include "channel_calibration.h"
#include "channel_table.h"

namespace kw {
namespace {

// The raw field of channel `Ch` as the channel table places it, read
// straight from the cells: every field lies within the beacon. The type is
// the narrowest that holds the field, as the calibrations expect: a byte,
// a 16-bit field as int32 (so that "raw - 320" may go negative), a 32-bit
// counter as uint32.
template <int Ch>
auto Raw(const std::uint8_t* cells) {
  constexpr RawField field = kChannelTable[Ch].Field;
  static_assert(field.Position >= 1 && field.Position + field.Width - 1 <= 205, "field outside the beacon");
  const std::uint8_t* p = cells + (field.Position - 1);
  if constexpr (field.Width == 1) {
    return p[0];
  } else if constexpr (field.Width == 2) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8));
  } else {
    static_assert(field.Width == 4);
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
}

// Stores channel `Ch`'s value; its type must be the one the table gives, so
// that no conversion hides between the formula and the record.
template <int Ch, typename T>
void Put(ChannelValues& v, T value) {
  constexpr ValueKind kind = kChannelTable[Ch].Kind;
  static_assert((kind == ValueKind::Byte && std::is_same_v<T, std::uint8_t>) ||
                    (kind == ValueKind::Int32 && std::is_same_v<T, std::int32_t>) ||
                    (kind == ValueKind::UInt32 && std::is_same_v<T, std::uint32_t>) ||
                    (kind == ValueKind::Double && std::is_same_v<T, double>),
                "formula and channel table disagree on the value's kind");
  v[Ch] = value;
}

}  // namespace

void DecodeChannels(const FrameBuffer& frame, ChannelValues& v) {
  const std::uint8_t* const c = frame.Data();
  [&]<int... Ch>(std::integer_sequence<int, Ch...>) { (Put<Ch>(v, Calibrate<Ch>(Raw<Ch>(c))), ...); }
  (std::make_integer_sequence<int, kChannelCount>{});
}

void FormatAddressLine(const FrameBuffer& frame, std::string& out) {
  const auto call = [&](int first) {
    for (int p = first; p < first + static_cast<int>(ax25::kCallLength); ++p) {
      out.push_back(ax25::Character(frame.At(p)));
    }
  };
  out.clear();
  call(ax25::kSourceCall);
  out.push_back('-');
  // The SSID octet shifted as a call sign's characters are: '0' + SSID for
  // the SSIDs stations use.
  out.push_back(ax25::Character(frame.At(ax25::kSourceSsid)));
  out.append(" -> ");
  call(ax25::kDestinationCall);
}

std::string_view BeaconTextOf(const FrameBuffer& frame) {
  return {reinterpret_cast<const char*>(frame.Data()) + (kBeaconTextFirst - 1), kBeaconTextLength};
}

std::string BeaconTextLine(std::int64_t number, std::string_view beaconText) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
  std::string line;
  line.reserve(static_cast<std::size_t>(end - digits) + 4 + beaconText.size());
  if (number >= 0 && number < 10) {
    line.push_back('0');
  }
  line.append(digits, end);
  line.append(" | ");
  line.append(beaconText);
  return line;
}

}  // namespace kw
