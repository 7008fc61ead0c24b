#pragma once
// Every frame read since the program started, kept as its bytes as they
// stand in the source (escapes kept, FENDs left out), in reading order: what
// the window's HEX export writes out. The bytes are a third of the size of
// their hex text and are formatted only on export.
//
// Bytes live in chunks that are filled and never moved, so that keeping a
// log of a gigabyte costs about a gigabyte and never the copy that growing
// one array would make. A frame never spans two chunks: one longer than a
// chunk gets a chunk of its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace kw {

class RawFrameStore {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{8} << 20;

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Bytes kept, for the memory figures.
  std::uint64_t ByteCount() const { return byteCount_; }

  std::span<const std::uint8_t> Frame(std::size_t index) const;

  // A frame arrives in pieces and is closed by EndFrame; an empty frame is
  // an EndFrame alone.
  void AppendBytes(std::span<const std::uint8_t> raw);
  void EndFrame();

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::size_t Capacity = 0;
    std::size_t Used = 0;        // closed frames and the open one
    std::size_t FirstFrame = 0;  // index of the first frame it holds
  };

  const Chunk& ChunkOf(std::size_t frame) const;
  void NewChunk(std::size_t atLeast);

  std::vector<Chunk> chunks_;
  // End of each frame within its chunk; a deque grows without moving.
  std::deque<std::size_t> ends_;
  std::size_t openStart_ = 0;  // where the open frame begins in the last chunk
  std::uint64_t byteCount_ = 0;
};

}  // namespace kw
