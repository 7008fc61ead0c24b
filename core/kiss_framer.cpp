/*
 * Runs the framer's state machine over a stream, reporting each frame to FrameEvents as a begin,
 * runs of raw bytes, and an end. The state and position_ persist between Feed calls, so a frame
 * may be split at any byte. Finish closes a frame still open as cut off and resets, so the next
 * bytes start a new stream at offset 0.
 */
#include "kiss_framer.h"

#include <cstring>

#include "kiss.h"

namespace kw {
namespace {

const std::uint8_t* FindFend(const std::uint8_t* from, const std::uint8_t* end) {
  const void* hit = std::memchr(from, kiss::FEND, static_cast<std::size_t>(end - from));
  return hit == nullptr ? end : static_cast<const std::uint8_t*>(hit);
}

}  // namespace

void KissFramer::Open(std::uint64_t offset) {
  state_ = State::InFrame;
  events_.FrameBegin(offset);
}

void KissFramer::Feed(std::span<const std::uint8_t> data) {
  const std::uint8_t* const begin = data.data();
  const std::uint8_t* p = begin;
  const std::uint8_t* const end = p + data.size();
  // Stream offset of a byte in this piece: with position_ 1000, the byte at index 5 is at 1005.
  const auto offsetOf = [&](const std::uint8_t* at) { return position_ + static_cast<std::uint64_t>(at - begin); };
  while (p < end) {
    switch (state_) {
      case State::Start:
        if (*p == kiss::FEND) {
          ++p;
          Open(offsetOf(p));
        } else {
          state_ = State::Skipping;
        }
        break;
      case State::Skipping: {
        const std::uint8_t* fend = FindFend(p, end);
        events_.BytesSkipped(static_cast<std::size_t>(fend - p));
        p = fend;
        if (p < end) {
          ++p;
          state_ = State::AfterFrame;
        }
        break;
      }
      case State::InFrame: {
        const std::uint8_t* fend = FindFend(p, end);
        // The whole run up to the next FEND goes out as one piece; an empty run is not reported,
        // so an empty frame gets only FrameBegin and FrameEnd.
        if (fend > p) {
          events_.FrameBytes({p, fend});
        }
        p = fend;
        if (p < end) {
          ++p;
          state_ = State::AfterFrame;
          events_.FrameEnd(false);
        }
        break;
      }
      case State::AfterFrame:
        // At most one FEND is consumed here, so separators of one or two FENDs both give only the
        // frames between them; a third FEND closes an empty frame.
        if (*p == kiss::FEND) {
          ++p;
        }
        Open(offsetOf(p));
        break;
    }
  }
  position_ += data.size();
}

void KissFramer::Finish() {
  if (state_ == State::InFrame) {
    events_.FrameEnd(true);
  }
  // Back to Start, so bytes ahead of the next stream's first FEND are skipped again.
  state_ = State::Start;
  position_ = 0;
}

}  // namespace kw
