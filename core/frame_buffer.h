#pragma once
// A frame after un-escaping, by 1-based position: position 1 is the KISS
// command byte. Beacon fields are documented by these positions, so the
// decoder reads them the same way.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kw {

class FrameBuffer {
 public:
  // Frames longer than the buffer keep their first 512 bytes only; that is
  // enough for every frame that carries meaning (a beacon is 205 bytes).
  static constexpr int kCells = 512;

  // Position 1..512; anything outside reads as 0 rather than past the end.
  std::uint8_t At(int position) const {
    return position >= 1 && position <= kCells ? cells_[static_cast<std::size_t>(position - 1)] : 0;
  }

  const std::uint8_t* Data() const { return cells_.data(); }
  std::uint8_t* MutableData() { return cells_.data(); }

 private:
  std::array<std::uint8_t, kCells> cells_{};
};

}  // namespace kw
