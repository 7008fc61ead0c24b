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

void KissFramer::Open() {
  state_ = FramerState::InFrame;
  events_.FrameBegin();
}

void KissFramer::Feed(std::span<const std::uint8_t> data) {
  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  while (p < end) {
    switch (state_) {
      case FramerState::Start:
        if (*p == kiss::FEND) {
          ++p;
          Open();
        } else {
          state_ = FramerState::Skipping;
        }
        break;
      case FramerState::Skipping: {
        const std::uint8_t* fend = FindFend(p, end);
        events_.BytesSkipped(static_cast<std::size_t>(fend - p));
        p = fend;
        if (p < end) {
          ++p;
          state_ = FramerState::AfterFrame;
        }
        break;
      }
      case FramerState::InFrame: {
        const std::uint8_t* fend = FindFend(p, end);
        if (fend > p) {
          events_.FrameBytes({p, fend});
        }
        p = fend;
        if (p < end) {
          ++p;
          state_ = FramerState::AfterFrame;
          events_.FrameEnd();
        }
        break;
      }
      case FramerState::AfterFrame:
        if (*p == kiss::FEND) {
          ++p;
        }
        Open();
        break;
    }
  }
}

void KissFramer::Finish() {
  if (state_ == FramerState::InFrame) {
    events_.FrameEnd();
  }
  state_ = FramerState::Start;
}

}  // namespace kw
