#pragma once
// One frame as a reader hands it on, whatever the source (a log file, a
// socket, a serial line) and whatever it is (a time stamp, a beacon, anything
// else, nothing at all). Readers decide only what a frame is; what to do with
// it (store it, write a hex line, archive it) is each sink's business.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "frame_buffer.h"

namespace kw {

enum class FrameKind : std::uint8_t {
  Empty = 0,      // two FENDs with nothing between them
  Timestamp = 1,  // the station's time stamp: sets the reception time of what follows
  Beacon = 2,     // 205 bytes after un-escaping, with a beacon's command byte
  Other = 3,      // anything else
  TooLong = 4,    // longer than the reader's limit: neither dated nor decoded
};

struct Frame {
  FrameKind Kind = FrameKind::Empty;
  // Position in the source (file or stream, counted from 0) of the frame's
  // first byte after its opening FEND; for an empty frame, of its closing FEND.
  std::uint64_t Offset = 0;
  // The frame's bytes as they stand in the source: escapes kept, FENDs left
  // out. Whole when RawLength <= kHeldRaw, else its first kHeldRaw bytes
  // (FrameSink::OnFrameBytes sees every byte of any frame).
  std::span<const std::uint8_t> Raw;
  std::uint64_t RawLength = 0;
  // After un-escaping: the first min(Length, 512) bytes, by position.
  const FrameBuffer* Cells = nullptr;
  std::uint64_t Length = 0;
  // The reception time in force: for a time-stamp frame, the one it sets.
  std::string_view RxTime;
  // Ended by the end of the source instead of a FEND.
  bool CutOff = false;

  static constexpr std::size_t kHeldRaw = 64 * 1024;

  bool RawWhole() const { return Raw.size() == RawLength; }
  // The KISS command byte; 0 for an empty frame.
  std::uint8_t Command() const { return Length > 0 ? Cells->At(1) : 0; }
  // The un-escaped bytes held (all of them for frames up to 512 bytes).
  std::span<const std::uint8_t> Data() const {
    return {Cells->Data(), static_cast<std::size_t>(std::min<std::uint64_t>(Length, FrameBuffer::kCells))};
  }
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Pieces of the frame being read, as they stand in the source, in order
  // and before its OnFrame: a frame of any length passes through without
  // being held whole. Most sinks need only OnFrame.
  virtual void OnFrameBytes(std::span<const std::uint8_t> /*raw*/) {}
  // Every frame, once it has ended. Everything it points to is valid only
  // during the call.
  virtual void OnFrame(const Frame& frame) = 0;
};

}  // namespace kw
