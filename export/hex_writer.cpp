#include "hex_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hex_digits.h"
#include "kiss.h"

namespace kw {
namespace {

// "XX " for every byte value, padded to four so the hot loop copies a whole
// word and moves on by three.
constexpr auto kTriplets = [] {
  std::array<std::array<char, 4>, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    const auto byte = static_cast<std::uint8_t>(i);
    table[i] = {HighDigit(byte), LowDigit(byte), ' ', ' '};
  }
  return table;
}();

}  // namespace

char* WriteHexBytes(char* out, std::span<const std::uint8_t> raw) {
  if (raw.empty()) {
    return out;
  }
  // All but the last byte write one character too many, which the next
  // byte overwrites; the last writes exactly three.
  for (std::uint8_t byte : raw.first(raw.size() - 1)) {
    std::memcpy(out, kTriplets[byte].data(), 4);
    out += 3;
  }
  std::memcpy(out, kTriplets[raw.back()].data(), 3);
  return out + 3;
}

bool GetsHexLine(std::span<const std::uint8_t> raw) { return raw.empty() || raw.front() != kiss::CMD_TIMESTAMP; }

void HexDumpWriter::AppendHex(std::span<const std::uint8_t> raw) {
  // In slices, so that a huge frame needs no huge buffer.
  constexpr std::size_t kSlice = 64 * 1024;
  while (!raw.empty()) {
    const std::size_t n = std::min(raw.size(), kSlice);
    out_.Advance(WriteHexBytes(out_.Reserve(3 * n), raw.first(n)));
    raw = raw.subspan(n);
  }
}

void HexDumpWriter::OnFrameBytes(std::span<const std::uint8_t> raw) {
  if (!started_) {
    started_ = true;
    lined_ = GetsHexLine(raw);
    if (lined_) {
      out_.Append(kHexLineStart);
    }
  }
  if (lined_) {
    AppendHex(raw);
  }
}

void HexDumpWriter::OnFrame(const Frame& /*frame*/) {
  if (!started_) {
    out_.Append(kHexLineStart);  // an empty frame still has its line "C0 C0"
    lined_ = true;
  }
  if (lined_) {
    out_.Append(kHexLineEnd);
    out_.AppendLineEnd();
  }
  started_ = false;
  lined_ = false;
}

void HexDumpWriter::WriteLine(std::span<const std::uint8_t> raw) {
  out_.Append(kHexLineStart);
  AppendHex(raw);
  out_.Append(kHexLineEnd);
  out_.AppendLineEnd();
}

void HexDumpWriter::WriteFrames(const RawFrameStore& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::span<const std::uint8_t> frame = frames.Frame(i);
    if (GetsHexLine(frame)) {
      WriteLine(frame);
    }
  }
}

}  // namespace kw
