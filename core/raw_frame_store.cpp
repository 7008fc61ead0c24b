#include "raw_frame_store.h"

#include <algorithm>
#include <cstring>

namespace kw {

void RawFrameStore::NewChunk(std::size_t atLeast) {
  Chunk chunk;
  chunk.Capacity = std::max(kChunkBytes, atLeast);
  // Not value-initialised: the pages are touched only as bytes arrive.
  chunk.Bytes.reset(new std::uint8_t[chunk.Capacity]);
  chunk.FirstFrame = ends_.size();
  chunks_.push_back(std::move(chunk));
}

void RawFrameStore::AppendBytes(std::span<const std::uint8_t> raw) {
  if (raw.empty()) {
    return;
  }
  if (chunks_.empty()) {
    NewChunk(raw.size());
  }
  if (chunks_.back().Capacity - chunks_.back().Used < raw.size()) {
    // The open frame moves on to a fresh chunk, so that it stays in one
    // piece; one that had its chunk to itself gets a chunk twice as large.
    Chunk& full = chunks_.back();
    const std::size_t open = full.Used - openStart_;
    const std::size_t needed = open + raw.size();
    const std::uint8_t* openBytes = full.Bytes.get() + openStart_;
    if (openStart_ == 0) {
      std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[std::max(needed, 2 * full.Capacity)]);
      std::memcpy(grown.get(), openBytes, open);
      full.Bytes = std::move(grown);
      full.Capacity = std::max(needed, 2 * full.Capacity);
    } else {
      full.Used = openStart_;
      std::unique_ptr<std::uint8_t[]> kept = std::move(full.Bytes);  // NewChunk may move `full`
      NewChunk(needed);
      std::memcpy(chunks_.back().Bytes.get(), kept.get() + openStart_, open);
      chunks_.back().Used = open;
      chunks_[chunks_.size() - 2].Bytes = std::move(kept);
      openStart_ = 0;
    }
  }
  Chunk* chunk = &chunks_.back();
  std::memcpy(chunk->Bytes.get() + chunk->Used, raw.data(), raw.size());
  chunk->Used += raw.size();
  byteCount_ += raw.size();
}

void RawFrameStore::EndFrame() {
  if (chunks_.empty()) {
    NewChunk(0);
  }
  ends_.push_back(chunks_.back().Used);
  openStart_ = chunks_.back().Used;
}

const RawFrameStore::Chunk& RawFrameStore::ChunkOf(std::size_t frame) const {
  // The last chunk whose first frame is at or before `frame`.
  const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), frame,
                                      [](std::size_t f, const Chunk& c) { return f < c.FirstFrame; });
  return *(after - 1);
}

std::span<const std::uint8_t> RawFrameStore::Frame(std::size_t index) const {
  const Chunk& chunk = ChunkOf(index);
  const std::size_t begin = index == chunk.FirstFrame ? 0 : ends_[index - 1];
  return {chunk.Bytes.get() + begin, ends_[index] - begin};
}

}  // namespace kw
