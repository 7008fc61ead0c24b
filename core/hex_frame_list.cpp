#include "hex_frame_list.h"

#include <array>

namespace kw {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// "XX " for every byte value, so the hot loop copies instead of computing.
constexpr auto kTriplets = [] {
  std::array<std::array<char, 3>, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = {kDigits[i >> 4], kDigits[i & 15], ' '};
  }
  return table;
}();

}  // namespace

std::string ByteToHex(std::uint8_t value) { return {kDigits[value >> 4], kDigits[value & 15]}; }

char* WriteHexBytes(char* out, std::span<const std::uint8_t> raw) {
  for (std::uint8_t byte : raw) {
    const auto& triplet = kTriplets[byte];
    out[0] = triplet[0];
    out[1] = triplet[1];
    out[2] = triplet[2];
    out += 3;
  }
  return out;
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
