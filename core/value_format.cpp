#include "value_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "channel_table.h"

namespace kw {
namespace {

char* WriteUnsigned(char* out, std::uint64_t value) {
  return std::to_chars(out, out + 24, value).ptr;
}

// Writes hundredths as "i.ff".
char* WriteHundredths(char* out, std::int64_t hundredths, char separator) {
  if (hundredths < 0) {
    *out++ = '-';
  }
  const std::uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
  out = WriteUnsigned(out, magnitude / 100);
  const auto cents = static_cast<unsigned>(magnitude % 100);
  *out++ = separator;
  *out++ = static_cast<char>('0' + cents / 10);
  *out++ = static_cast<char>('0' + cents % 10);
  return out;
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
  if (std::isfinite(value) && std::fabs(value) < kFastLimit) {
    const double scaled = value * 100;
    const double fraction = scaled - std::floor(scaled);
    const double margin = std::fmax(1e-6, std::fabs(scaled) * 0x1p-50);
    if (std::fabs(fraction - 0.5) > margin) {
      return WriteHundredths(out, static_cast<std::int64_t>(std::nearbyint(scaled)), separator);
    }
    const double eighths = value * 8;
    if (eighths == std::floor(eighths) && std::fmod(eighths, 2.0) != 0.0) {
      // Exactly half-way (x.125, x.375, ...): away from zero, as a person
      // rounding by hand and every spreadsheet would.
      const double away = std::trunc(scaled) + (value < 0 ? -1.0 : 1.0);
      return WriteHundredths(out, static_cast<std::int64_t>(away), separator);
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
      return WriteHundredths(out, std::int64_t{std::get<std::uint8_t>(value)} * 100, separator);
    case ValueKind::Int32:
      return WriteHundredths(out, std::int64_t{std::get<std::int32_t>(value)} * 100, separator);
    case ValueKind::UInt32:
      return WriteHundredths(out, std::int64_t{std::get<std::uint32_t>(value)} * 100, separator);
    case ValueKind::Double:
      return WriteFixed2Double(out, std::get<double>(value), separator);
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
  switch (Channel(channel).display) {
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
