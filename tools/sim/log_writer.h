#pragma once
// Writing the simulator's beacons as a station's KISS log: each beacon as a
// time-stamp frame followed by the beacon frame, handed out in chunks so that
// a log of any size costs the same memory.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kw::sim {

class BeaconSimulator;

// Receives the log in chunks; returning false stops the writing.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// A sink that appends to `out`.
ByteSink AppendTo(std::vector<std::uint8_t>& out);

struct WriteResult {
  enum class Stop : std::uint8_t {
    Done,           // wrote what was asked
    SinkFailed,     // the sink returned false
    EndOfCalendar,  // the next beacon would be received after kLastRxTime
  };
  // What the sink took: after a refusal, the chunks before the refused one.
  std::uint64_t Beacons = 0;
  std::uint64_t Bytes = 0;
  Stop Stop = Stop::Done;
};

class LogWriter {
 public:
  explicit LogWriter(BeaconSimulator& simulator);

  // The next `count` beacons of the simulator.
  WriteResult WriteBeacons(std::uint64_t count, const ByteSink& sink);
  // Whole beacons until the log holds at least `bytes` bytes.
  WriteResult WriteAtLeast(std::uint64_t bytes, const ByteSink& sink);

 private:
  template <typename Enough>
  WriteResult Write(const ByteSink& sink, Enough enough);

  BeaconSimulator& simulator_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace kw::sim
