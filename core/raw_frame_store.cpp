#include "raw_frame_store.h"

#include <algorithm>
#include <cstring>

namespace kw {

void RawFrameStore::NewChunk(std::size_t atLeast) {
  Chunk chunk;
  chunk.capacity = std::max(kChunkBytes, atLeast);
  // Not value-initialised: the pages are touched only as bytes arrive.
  chunk.bytes.reset(new std::uint8_t[chunk.capacity]);
  chunk.firstFrame = ends_.size();
  chunks_.push_back(std::move(chunk));
}

void RawFrameStore::AppendBytes(std::span<const std::uint8_t> raw) {
  if (raw.empty()) {
    return;
  }
  if (chunks_.empty()) {
    NewChunk(raw.size());
  }
  if (chunks_.back().capacity - chunks_.back().used < raw.size()) {
    // The open frame moves on to a fresh chunk, so that it stays in one
    // piece; one that had its chunk to itself gets a chunk twice as large.
    Chunk& full = chunks_.back();
    const std::size_t open = full.used - openStart_;
    const std::size_t needed = open + raw.size();
    const std::uint8_t* openBytes = full.bytes.get() + openStart_;
    if (openStart_ == 0) {
      std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[std::max(needed, 2 * full.capacity)]);
      std::memcpy(grown.get(), openBytes, open);
      full.bytes = std::move(grown);
      full.capacity = std::max(needed, 2 * full.capacity);
    } else {
      full.used = openStart_;
      std::unique_ptr<std::uint8_t[]> kept = std::move(full.bytes);  // NewChunk may move `full`
      NewChunk(needed);
      std::memcpy(chunks_.back().bytes.get(), kept.get() + openStart_, open);
      chunks_.back().used = open;
      chunks_[chunks_.size() - 2].bytes = std::move(kept);
      openStart_ = 0;
    }
  }
  Chunk* chunk = &chunks_.back();
  std::memcpy(chunk->bytes.get() + chunk->used, raw.data(), raw.size());
  chunk->used += raw.size();
  byteCount_ += raw.size();
}

void RawFrameStore::EndFrame() {
  if (chunks_.empty()) {
    NewChunk(0);
  }
  ends_.push_back(chunks_.back().used);
  openStart_ = chunks_.back().used;
}

const RawFrameStore::Chunk& RawFrameStore::ChunkOf(std::size_t frame) const {
  // The last chunk whose first frame is at or before `frame`.
  const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), frame,
                                      [](std::size_t f, const Chunk& c) { return f < c.firstFrame; });
  return *(after - 1);
}

std::span<const std::uint8_t> RawFrameStore::Frame(std::size_t index) const {
  const Chunk& chunk = ChunkOf(index);
  const std::size_t begin = index == chunk.firstFrame ? 0 : ends_[index - 1];
  return {chunk.bytes.get() + begin, ends_[index] - begin};
}

}  // namespace kw
