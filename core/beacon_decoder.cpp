#include "beacon_decoder.h"

#include <charconv>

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

char ShiftedChar(std::uint8_t octet) { return static_cast<char>(octet >> 1); }

}  // namespace

double AssembleInteger(const std::uint8_t* bytes, int count) {
  double sum = bytes[0];
  double factor = 1;
  for (int i = 1; i < count; ++i) {
    factor *= 256;
    sum += bytes[i] * factor;
  }
  return sum;
}

std::uint32_t ReadU32(const FrameBuffer& frame, int position) {
  const std::uint8_t bytes[4] = {frame.At(position), frame.At(position + 1), frame.At(position + 2),
                                 frame.At(position + 3)};
  // At most 2^32 - 1, so the conversion is exact.
  return static_cast<std::uint32_t>(AssembleInteger(bytes, 4));
}

void DecodeChannels(const FrameBuffer& frame, ChannelValues& v) {
  // Every position below lies within the beacon, so the fields are read
  // straight from the cells. Assembling two little-endian bytes in integers
  // gives the same whole number as AssembleInteger, without the round trip
  // through double that the hot path cannot afford.
  const std::uint8_t* const cells = frame.Data();
  const auto B = [cells](int p) { return cells[p - 1]; };
  const auto R = [cells](int p) { return static_cast<std::int32_t>(cells[p - 1] | (cells[p] << 8)); };

  v[0] = B(104);
  v[1] = B(105);
  v[2] = R(106);
  v[3] = ReadU32(frame, 108);
  v[4] = ReadU32(frame, 112);
  v[5] = R(116) * 32;
  v[6] = R(118) * 32;
  v[7] = static_cast<double>(R(120)) / 100;
  v[8] = static_cast<double>(R(122)) / 100;
  v[9] = R(124) * 32;
  v[10] = B(126);
  v[11] = Current(R(127));
  v[12] = Adc(R(129)) * kSolarDivider;
  v[13] = SensorTemp(R(131));
  v[14] = SensorTemp(R(133));
  v[15] = SensorTemp(R(135));
  v[16] = Current(R(137));
  v[17] = SensorTemp(R(139));
  v[18] = Adc(R(141)) * k5VDivider;
  v[19] = Adc(R(143)) * k3V3Divider;
  v[20] = SensorTemp(R(145));
  v[21] = Adc(R(147)) * kBattDivider;
  v[22] = Adc(R(149)) * kBattDivider;
  v[23] = Adc(R(151)) * kBattDivider;
  v[24] = Adc(R(153)) * kBattDivider;
  v[25] = Adc(R(155)) * kBattDivider;
  v[26] = B(157);
  v[27] = B(158);
  v[28] = Adc(R(159)) * kBattDivider;
  v[29] = Adc(R(161)) * kBattDivider;
  v[30] = Adc(R(163)) * kBattDivider;
  v[31] = Adc(R(165)) * kBattDivider;
  v[32] = static_cast<double>(B(188)) * 3.3 / 256 - 172;
  v[33] = R(189);
  v[34] = R(191);
  v[35] = R(193);
  v[36] = R(195);
  v[37] = static_cast<double>(R(197)) * 3.3 / 256 * 28.3019 - 73;
  v[38] = (static_cast<double>(R(199)) * 3.3 / 256 - 0.425) / 0.00625;
  v[39] = PayloadTemp(R(201));
  v[40] = PayloadTemp(R(203));
  // The last field's high byte would be position 206, one past the beacon.
  // The satellite sends no such byte, so it counts as 0 instead of whatever
  // an earlier, longer frame left in the buffer.
  v[41] = PayloadTemp(B(205));
}

void FormatAddressLine(const FrameBuffer& frame, std::string& out) {
  out.clear();
  for (int p = 9; p <= 14; ++p) {
    out.push_back(ShiftedChar(frame.At(p)));
  }
  out.push_back('-');
  out.push_back(ShiftedChar(frame.At(15)));
  out.append(" -> ");
  for (int p = 2; p <= 7; ++p) {
    out.push_back(ShiftedChar(frame.At(p)));
  }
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
