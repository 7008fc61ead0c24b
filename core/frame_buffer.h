#pragma once
// The last frame read, after un-escaping, by 1-based position: position 1 is
// the KISS command byte. Beacon fields are documented by these positions, so
// the decoder reads them the same way.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kw {

class FrameBuffer {
 public:
  static constexpr int kCells = 512;

  // Position 1..512; anything outside reads as 0 rather than past the end.
  std::uint8_t At(int position) const {
    return InRange(position) ? cells_[static_cast<std::size_t>(position - 1)] : 0;
  }

  // Frames longer than the buffer keep their first 512 bytes only; that is
  // enough for every frame that carries meaning (a beacon is 205 bytes).
  void Set(int position, std::uint8_t value) {
    if (InRange(position)) {
      cells_[static_cast<std::size_t>(position - 1)] = value;
    }
  }

  const std::uint8_t* Data() const { return cells_.data(); }
  std::uint8_t* MutableData() { return cells_.data(); }

 private:
  static constexpr bool InRange(int position) { return position >= 1 && position <= kCells; }

  std::array<std::uint8_t, kCells> cells_{};
};

}  // namespace kw
