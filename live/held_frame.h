#pragma once
// A frame copied out of the reader so that it can cross to another thread
// (from the receiving thread to the window's) and be handed to a FrameSink
// there as if it had just been read.

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "frame_buffer.h"

namespace kw::live {

struct HeldFrame {
  FrameKind Kind = FrameKind::Empty;
  std::vector<std::uint8_t> Raw;  // as received: escapes kept, no FENDs
  FrameBuffer Cells;
  std::uint64_t Length = 0;
  std::string RxTime;

  static HeldFrame From(const Frame& frame, std::string_view rxTime) {
    HeldFrame held;
    held.Kind = frame.Kind;
    held.Raw.assign(frame.Raw.begin(), frame.Raw.end());
    held.Cells = *frame.Cells;
    held.Length = frame.Length;
    held.RxTime.assign(rxTime);
    return held;
  }

  // The frame's bytes, then the frame, as a reader gives them.
  void DeliverTo(FrameSink& sink) const {
    Frame frame;
    frame.Kind = Kind;
    frame.Raw = Raw;
    frame.RawLength = Raw.size();
    frame.Cells = &Cells;
    frame.Length = Length;
    frame.RxTime = RxTime;
    if (!Raw.empty()) {
      sink.OnFrameBytes(Raw);
    }
    sink.OnFrame(frame);
  }
};

}  // namespace kw::live
