/*
 * Checks that RawFrameStore, fed each frame's bytes through any number of AppendBytes calls closed
 * by EndFrame, gives every frame back intact by index and counts every byte.
 */
#include "raw_frame_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kw {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Bytes step by 7 from the seed and wrap past 255, so neighbouring frames differ and a
    // misplaced byte shows up.
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  }
  return bytes;
}

// Frames of every size around the chunk's, in pieces of odd sizes: each
// comes back whole and in order, wherever the chunks happen to end.
TEST(RawFrameStore, KeepsEveryFrameWholeAcrossChunks) {
  constexpr std::size_t kChunk = RawFrameStore::kChunkBytes;
  // Sizes straddle the chunk size: empty frames, frames just under and just over one chunk,
  // several whole chunks, and halves.
  const std::vector<std::size_t> sizes = {0,          5,          kChunk - 3,     7, 0, kChunk + 100, 1,
                                          3 * kChunk, kChunk / 2, kChunk / 2 + 1, 2};
  RawFrameStore store;
  std::vector<Bytes> frames;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    frames.push_back(Pattern(sizes[i], static_cast<std::uint8_t>(i)));
    const Bytes& frame = frames.back();
    for (std::size_t at = 0; at < frame.size();) {
      // Pieces are 1 + (at*31) % 1000003 bytes, capped by what remains: 1, 32 and 1024 bytes at
      // offsets 0, 1 and 33, so chunk ends fall at varied points inside pieces.
      const std::size_t piece = std::min<std::size_t>(frame.size() - at, 1 + (at * 31) % 1000003);
      store.AppendBytes(std::span<const std::uint8_t>(frame).subspan(at, piece));
      at += piece;
    }
    store.EndFrame();
  }
  ASSERT_EQ(store.size(), frames.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto kept = store.Frame(i);
    EXPECT_EQ(Bytes(kept.begin(), kept.end()), frames[i]) << "frame " << i;
    total += frames[i].size();
  }
  EXPECT_EQ(store.ByteCount(), total);
}

}  // namespace
}  // namespace kw
