#include "csv_writer.h"

#include <bit>
#include <cstring>

#include "value_format.h"

namespace kw {
namespace {

// A value's bit pattern; with its kind, equal patterns give equal texts.
std::uint64_t ValueBits(const ChannelValue& value) {
  if (const double* d = std::get_if<double>(&value)) {
    return std::bit_cast<std::uint64_t>(*d);
  }
  if (const auto* u = std::get_if<std::uint32_t>(&value)) {
    return *u;
  }
  if (const auto* i = std::get_if<std::int32_t>(&value)) {
    return static_cast<std::uint32_t>(*i);
  }
  if (const auto* b = std::get_if<std::uint8_t>(&value)) {
    return *b;
  }
  return 0;
}

}  // namespace

ChannelTexts TableCaptions() {
  ChannelTexts captions;
  for (const ChannelInfo& channel : kChannelTable) {
    captions[static_cast<std::size_t>(channel.Index)] = channel.Caption;
  }
  return captions;
}

void CsvWriter::WriteHeader(const ChannelTexts& captions) {
  out_.Append("time;");
  for (const std::string& caption : captions) {
    out_.Append(caption);
    out_.Append(";");
  }
  out_.AppendLineEnd();
}

void CsvWriter::WriteRecord(std::string_view rxTime, const ChannelValues& values) {
  // One reservation for the whole line keeps the per-value cost to the
  // formatting itself.
  char* const begin = out_.Reserve(rxTime.size() + 3 + kChannelCount * (kMaxValueText + 1));
  char* p = begin;
  std::memcpy(p, rxTime.data(), rxTime.size());
  p += rxTime.size();
  *p++ = ';';
  for (std::size_t k = 0; k < values.size(); ++k) {
    const ChannelValue& value = values[k];
    const std::uint64_t bits = ValueBits(value);
    const auto kind = static_cast<std::uint8_t>(value.index());
    // Fibonacci hashing spreads neighbouring values over the table.
    const std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15u) >> 56);
    KeptText& kept = kept_[k * kKeptPerChannel + slot];
    if (kept.Length != 0 && kept.Bits == bits && kept.Kind == kind) {
      std::memcpy(p, kept.Text.data(), kept.Text.size());  // whole array: one fixed-size copy
      p += kept.Length;
      continue;
    }
    char* const start = p;
    p = WriteFixed2(p, value, separator_);
    *p++ = ';';
    const auto length = static_cast<std::size_t>(p - start);
    kept.Bits = bits;
    kept.Kind = kind;
    kept.Length = length <= kept.Text.size() ? static_cast<std::uint8_t>(length) : 0;
    // A fixed-size copy is a couple of moves; the reserved line has room.
    std::memcpy(kept.Text.data(), start, kept.Text.size());
  }
  *p++ = '\r';
  *p++ = '\n';
  out_.Advance(p);
}

}  // namespace kw
