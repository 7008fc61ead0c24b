/*
 * Turns the simulator's beacons into a KISS log held in one reusable buffer. Each beacon is
 * written as a time-stamp frame and then its beacon frame, and whenever the buffer reaches kChunk
 * bytes it is handed to the sink and refilled from the start. Both public writers run the same
 * loop and differ only in the test that ends it, a beacon count or a byte count. The result counts
 * only what a sink accepted.
 */
#include "log_writer.h"


#include "beacon_simulator.h"
#include "channel_codec.h"
#include "kiss.h"
#include "kiss_escape.h"
#include "reception_time.h"
#include "rx_time.h"

namespace kw::sim {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Largest time-stamp frame plus largest beacon frame, every byte escaped.
constexpr std::size_t kMaxBeaconBytes = 2 * (2 + kRxTimeLength) + 2 + 2 * kiss::BEACON_LENGTH;

}  // namespace

// The sink keeps a reference to `out`, so the vector must outlive every call to it; this sink
// never refuses.
ByteSink AppendTo(std::vector<std::uint8_t>& out) {
  return [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  };
}

// One chunk plus one worst-case beacon: a beacon is only started while fewer than kChunk bytes are
// held, so even from kChunk - 1 bytes it still fits.
LogWriter::LogWriter(BeaconSimulator& simulator) : simulator_(simulator), buffer_(kChunk + kMaxBeaconBytes) {}

template <typename Enough>
WriteResult LogWriter::Write(const ByteSink& sink, Enough enough) {
  WriteResult result;
  std::uint64_t madeBeacons = 0;
  std::uint64_t madeBytes = 0;
  std::uint8_t* const begin = buffer_.data();
  std::uint8_t* p = begin;

  // Only what the sink took counts as written.
  auto flush = [&]() {
    // An empty buffer is never passed to the sink, so asking for zero beacons makes no sink call
    // and still reports success.
    if (p != begin && !sink(std::span<const std::uint8_t>(begin, p))) {
      return false;
    }
    p = begin;
    result.Beacons = madeBeacons;
    result.Bytes = madeBytes;
    return true;
  };

  BeaconFrame frame = simulator_.Template();
  char rxTime[kRxTimeLength];

  while (!enough(madeBeacons, madeBytes)) {
    if (!simulator_.Advance()) {
      result.Stop = WriteResult::Stop::EndOfCalendar;
      break;
    }
    const SimBeacon& beacon = simulator_.Current();
    std::uint8_t* const first = p;
    WriteRxTime(rxTime, beacon.RxTime);
    p = kiss::WriteTimestampFrame(p, {rxTime, kRxTimeLength});
    EncodeChannels(beacon.Values, frame);
    p = kiss::WriteFramed(p, frame);

    ++madeBeacons;
    madeBytes += static_cast<std::uint64_t>(p - first);
    if (static_cast<std::size_t>(p - begin) >= kChunk && !flush()) {
      result.Stop = WriteResult::Stop::SinkFailed;
      return result;
    }
  }
  if (!flush()) {
    result.Stop = WriteResult::Stop::SinkFailed;
  }
  return result;
}

WriteResult LogWriter::WriteBeacons(std::uint64_t count, const ByteSink& sink) {
  return Write(sink, [count](std::uint64_t beacons, std::uint64_t) { return beacons >= count; });
}

WriteResult LogWriter::WriteAtLeast(std::uint64_t bytes, const ByteSink& sink) {
  return Write(sink, [bytes](std::uint64_t, std::uint64_t made) { return made >= bytes; });
}

}  // namespace kw::sim
