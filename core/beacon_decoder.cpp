#include "beacon_decoder.h"

#include <charconv>
#include <type_traits>

#include "ax25_header.h"
#include "channel_table.h"

namespace kw {
namespace {

// The divider ratios of the analogue front end, each applied as one factor
// after the ADC scaling. Multiplying by the numerator and then dividing by
// the denominator differs in the last digit for some readings, and operators
// compare exported values with earlier exports bit for bit.
constexpr double kSolarDivider = 41.0 / 27.0;
constexpr double k5VDivider = 40.0 / 24.0;
constexpr double k3V3Divider = 101.0 / 91.0;
constexpr double kBattDivider = 39.0 / 15.0;

// 10-bit ADC with a 3.3 V reference.
double Adc(std::int32_t raw) { return static_cast<double>(raw) * 3.3 / 1023; }

// Current sense: offset of 320 counts removed in integer arithmetic first.
double Current(std::int32_t raw) { return static_cast<double>(raw - 320) * 3.3 / 1023 * 1000; }

// Temperature sensor with 10 mV/K and 500 mV at 0 C.
double SensorTemp(std::int32_t raw) { return (Adc(raw) - 0.5) * 100; }

double PayloadTemp(std::int32_t raw) { return (static_cast<double>(raw) / 512 - 424) / 6.25; }

// The raw field of channel `Ch` as the channel table places it, read
// straight from the cells: every field lies within the beacon. The type is
// the narrowest that holds the field, as the formulas below expect: a byte,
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
  // Each formula is evaluated in double from left to right, as written.
  Put<0>(v, Raw<0>(c));
  Put<1>(v, Raw<1>(c));
  Put<2>(v, Raw<2>(c));
  Put<3>(v, Raw<3>(c));
  Put<4>(v, Raw<4>(c));
  Put<5>(v, Raw<5>(c) * 32);
  Put<6>(v, Raw<6>(c) * 32);
  Put<7>(v, static_cast<double>(Raw<7>(c)) / 100);
  Put<8>(v, static_cast<double>(Raw<8>(c)) / 100);
  Put<9>(v, Raw<9>(c) * 32);
  Put<10>(v, Raw<10>(c));
  Put<11>(v, Current(Raw<11>(c)));
  Put<12>(v, Adc(Raw<12>(c)) * kSolarDivider);
  Put<13>(v, SensorTemp(Raw<13>(c)));
  Put<14>(v, SensorTemp(Raw<14>(c)));
  Put<15>(v, SensorTemp(Raw<15>(c)));
  Put<16>(v, Current(Raw<16>(c)));
  Put<17>(v, SensorTemp(Raw<17>(c)));
  Put<18>(v, Adc(Raw<18>(c)) * k5VDivider);
  Put<19>(v, Adc(Raw<19>(c)) * k3V3Divider);
  Put<20>(v, SensorTemp(Raw<20>(c)));
  Put<21>(v, Adc(Raw<21>(c)) * kBattDivider);
  Put<22>(v, Adc(Raw<22>(c)) * kBattDivider);
  Put<23>(v, Adc(Raw<23>(c)) * kBattDivider);
  Put<24>(v, Adc(Raw<24>(c)) * kBattDivider);
  Put<25>(v, Adc(Raw<25>(c)) * kBattDivider);
  Put<26>(v, Raw<26>(c));
  Put<27>(v, Raw<27>(c));
  Put<28>(v, Adc(Raw<28>(c)) * kBattDivider);
  Put<29>(v, Adc(Raw<29>(c)) * kBattDivider);
  Put<30>(v, Adc(Raw<30>(c)) * kBattDivider);
  Put<31>(v, Adc(Raw<31>(c)) * kBattDivider);
  Put<32>(v, static_cast<double>(Raw<32>(c)) * 3.3 / 256 - 172);
  Put<33>(v, Raw<33>(c));
  Put<34>(v, Raw<34>(c));
  Put<35>(v, Raw<35>(c));
  Put<36>(v, Raw<36>(c));
  Put<37>(v, static_cast<double>(Raw<37>(c)) * 3.3 / 256 * 28.3019 - 73);
  Put<38>(v, (static_cast<double>(Raw<38>(c)) * 3.3 / 256 - 0.425) / 0.00625);
  Put<39>(v, PayloadTemp(Raw<39>(c)));
  Put<40>(v, PayloadTemp(Raw<40>(c)));
  Put<41>(v, PayloadTemp(Raw<41>(c)));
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
