#include "value_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "channel_table.h"

namespace kw {
namespace {

// "00" to "99", so digits go out two at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// 0 to 9999 without leading zeros.
char* WriteUpTo4(char* out, std::uint32_t value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100) {
    std::memcpy(out, &kDigitPairs[2 * value], 2);
    return out + 2;
  }
  if (value < 1000) {
    *out = static_cast<char>('0' + value / 100);
    std::memcpy(out + 1, &kDigitPairs[2 * (value % 100)], 2);
    return out + 3;
  }
  std::memcpy(out, &kDigitPairs[2 * (value / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (value % 100)], 2);
  return out + 4;
}

// 0 to 9999 as exactly four digits.
char* Write4(char* out, std::uint32_t value) {
  std::memcpy(out, &kDigitPairs[2 * (value / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (value % 100)], 2);
  return out + 4;
}

// In groups of four digits: a ten-digit counter takes three steps.
char* WriteUnsigned(char* out, std::uint64_t value) {
  if (value < 10000) {
    return WriteUpTo4(out, static_cast<std::uint32_t>(value));
  }
  if (value < 100000000) {
    const auto v = static_cast<std::uint32_t>(value);
    return Write4(WriteUpTo4(out, v / 10000), v % 10000);
  }
  if (value < 1000000000000) {
    const auto high = static_cast<std::uint32_t>(value / 100000000);
    const auto low = static_cast<std::uint32_t>(value % 100000000);
    return Write4(Write4(WriteUpTo4(out, high), low / 10000), low % 10000);
  }
  return std::to_chars(out, out + 24, value).ptr;
}

// Writes hundredths as "i.ff".
char* WriteHundredths(char* out, std::int64_t hundredths, char separator) {
  if (hundredths < 0) {
    *out++ = '-';
  }
  const std::uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
  if (magnitude < 1000000) {  // below 10000.00: 32-bit arithmetic is enough
    const auto small = static_cast<std::uint32_t>(magnitude);
    out = WriteUpTo4(out, small / 100);
    *out++ = separator;
    std::memcpy(out, &kDigitPairs[2 * (small % 100)], 2);
    return out + 2;
  }
  out = WriteUnsigned(out, magnitude / 100);
  *out++ = separator;
  std::memcpy(out, &kDigitPairs[2 * (magnitude % 100)], 2);
  return out + 2;
}

// A whole number in the "0.00" pattern: its digits and two zeros.
char* WriteWholeFixed2(char* out, std::int64_t value, char separator) {
  if (value < 0) {
    *out++ = '-';
  }
  out = WriteUnsigned(out, value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  out[0] = separator;
  out[1] = '0';
  out[2] = '0';
  return out + 3;
}

void ReplacePoint(char* begin, char* end, char separator) {
  if (separator == '.') {
    return;
  }
  for (char* p = begin; p != end; ++p) {
    if (*p == '.') {
      *p = separator;
    }
  }
}

// Correctly rounded to the exact binary value, then printed. The exports are
// the hot path, so the common case works in integers and only values within
// a hair of a half-way point take the exact (slower) route.
char* WriteFixed2Double(char* out, double value, char separator) {
  constexpr double kFastLimit = 1e13;  // keeps value * 100 exact for multiples of 1/8
  const double magnitude = std::fabs(value);
  if (magnitude < kFastLimit) {  // false for NaN too
    const double scaled = magnitude * 100;
    // Truncation and the subtraction are exact at this size, and cheaper
    // than the library's rounding functions on a baseline x86-64.
    const auto whole = static_cast<std::int64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    const double error = scaled * 0x1p-50;
    const double margin = error > 1e-6 ? error : 1e-6;
    const double distance = fraction - 0.5;
    std::int64_t hundredths = -1;
    if (distance > margin) {
      hundredths = whole + 1;
    } else if (distance < -margin) {
      hundredths = whole;
    } else {
      const double eighths = magnitude * 8;
      if (eighths == std::floor(eighths) && std::fmod(eighths, 2.0) != 0.0) {
        // Exactly half-way (x.125, x.375, ...): away from zero, as a person
        // rounding by hand and every spreadsheet would.
        hundredths = whole + 1;
      }
    }
    if (hundredths >= 0) {
      return WriteHundredths(out, value < 0 && hundredths != 0 ? -hundredths : hundredths, separator);
    }
  }
  char* const begin = out;
  out = std::to_chars(out, out + kMaxValueText, value, std::chars_format::fixed, 2).ptr;
  if (*begin == '-' && std::all_of(begin + 1, out, [](char c) { return c == '0' || c == '.'; })) {
    // "-0.00": the value rounds to zero, which has no sign.
    std::memmove(begin, begin + 1, static_cast<std::size_t>(out - begin - 1));
    --out;
  }
  ReplacePoint(begin, out, separator);
  return out;
}

}  // namespace

char* WriteFixed2(char* out, const ChannelValue& value, char separator) {
  switch (KindOf(value)) {
    case ValueKind::Empty:
      return out;
    case ValueKind::Byte:
      return WriteWholeFixed2(out, *std::get_if<std::uint8_t>(&value), separator);
    case ValueKind::Int32:
      return WriteWholeFixed2(out, *std::get_if<std::int32_t>(&value), separator);
    case ValueKind::UInt32:
      return WriteWholeFixed2(out, *std::get_if<std::uint32_t>(&value), separator);
    case ValueKind::Double:
      return WriteFixed2Double(out, *std::get_if<double>(&value), separator);
  }
  return out;
}

char* WritePlain(char* out, const ChannelValue& value, char separator) {
  switch (KindOf(value)) {
    case ValueKind::Empty:
      return out;
    case ValueKind::Byte:
      return std::to_chars(out, out + 8, std::get<std::uint8_t>(value)).ptr;
    case ValueKind::Int32:
      return std::to_chars(out, out + 16, std::get<std::int32_t>(value)).ptr;
    case ValueKind::UInt32:
      return std::to_chars(out, out + 16, std::get<std::uint32_t>(value)).ptr;
    case ValueKind::Double: {
      char* const begin = out;
      out = std::to_chars(out, out + kMaxValueText, std::get<double>(value), std::chars_format::general, 15).ptr;
      ReplacePoint(begin, out, separator);
      return out;
    }
  }
  return out;
}

std::string FormatFixed2(const ChannelValue& value, char separator) {
  char text[kMaxValueText];
  return {text, WriteFixed2(text, value, separator)};
}

std::string FormatPlain(const ChannelValue& value, char separator) {
  char text[kMaxValueText];
  return {text, WritePlain(text, value, separator)};
}

std::string DisplayText(int channel, const ChannelValue& value, const FormatOptions& options) {
  if (KindOf(value) == ValueKind::Empty) {
    return {};
  }
  switch (Channel(channel).Display) {
    case DisplayFormat::Fixed2:
      return FormatFixed2(value, options.DecimalSeparator);
    case DisplayFormat::Boolean:
      return AsDouble(value) != 0 ? options.TrueWord : options.FalseWord;
    case DisplayFormat::Plain:
      return FormatPlain(value, options.DecimalSeparator);
  }
  return {};
}

}  // namespace kw
