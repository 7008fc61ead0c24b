#include "hex_frame_list.h"

#include <array>
#include <cstring>

namespace kw {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// "XX " for every byte value, padded to four so the hot loop copies a whole
// word and moves on by three.
constexpr auto kTriplets = [] {
  std::array<std::array<char, 4>, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = {kDigits[i >> 4], kDigits[i & 15], ' ', ' '};
  }
  return table;
}();

}  // namespace

std::string ByteToHex(std::uint8_t value) { return {kDigits[value >> 4], kDigits[value & 15]}; }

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

void AppendHexBytes(std::string& out, std::span<const std::uint8_t> raw) {
  const std::size_t start = out.size();
  out.resize(start + 3 * raw.size());
  WriteHexBytes(out.data() + start, raw);
}

std::span<const std::uint8_t> HexFrameList::Frame(std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::span<const std::uint8_t>(bytes_).subspan(begin, ends_[index] - begin);
}

std::string HexFrameList::Line(std::size_t index) const {
  std::string line(kHexLineStart);
  AppendHexBytes(line, Frame(index));
  line.append(kHexLineEnd);
  return line;
}

void HexFrameList::BeginLine() {}

void HexFrameList::AppendBytes(std::span<const std::uint8_t> raw) {
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
}

void HexFrameList::EndLine() { ends_.push_back(bytes_.size()); }

}  // namespace kw
