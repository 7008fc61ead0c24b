#pragma once
// Cutting a byte stream into KISS frames. The state machine only finds where
// frames begin and end; what a frame means is the handler's business.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kw {

// Receives the frames the framer finds. A frame arrives as FrameBegin, any
// number of FrameBytes pieces (its bytes as they stand in the stream, escapes
// unresolved, closing FEND excluded), then FrameEnd.
class FrameEvents {
 public:
  virtual ~FrameEvents() = default;
  // `offset`: position in the stream of the frame's first byte after its
  // opening FEND (for an empty frame, that of its closing FEND).
  virtual void FrameBegin(std::uint64_t offset) = 0;
  virtual void FrameBytes(std::span<const std::uint8_t> raw) = 0;
  // `cutOff`: the stream ended inside the frame.
  virtual void FrameEnd(bool cutOff) = 0;
  // Bytes ahead of the stream's first FEND, which belong to no frame.
  virtual void BytesSkipped(std::size_t count) = 0;
};

// Transitions:
//
//   Start       FEND -> InFrame (opens a frame)     other -> Skipping
//   Skipping    FEND -> AfterFrame                  other -> Skipping (skipped)
//   InFrame     FEND -> AfterFrame (closes it)      other -> InFrame (frame byte)
//   AfterFrame  FEND -> InFrame (opens a frame)     other -> InFrame (opens a frame
//                                                            that starts with it)
//
// Stations write frames as FEND frame FEND with either one FEND shared
// between neighbours or two; both must give every frame. A FEND followed by
// a FEND right after a frame opens an empty frame, which the handler sees
// too (it is part of what the station sent).
class KissFramer {
 public:
  explicit KissFramer(FrameEvents& events) : events_(events) {}

  void Feed(std::span<const std::uint8_t> data);
  // End of the stream: a frame still open is cut off here and handed on.
  // The next byte fed starts a new stream at offset 0.
  void Finish();

 private:
  enum class State : std::uint8_t { Start, Skipping, InFrame, AfterFrame };

  void Open(std::uint64_t offset);

  FrameEvents& events_;
  State state_ = State::Start;
  std::uint64_t position_ = 0;  // stream offset of the first byte of the current Feed
};

}  // namespace kw
