#pragma once
// Beacon simulator: the engineering model of what one ground station hears
// of KITTIWAKE, pass by pass: orbit and sunlight (orbit_model.h), battery,
// temperatures, counters and the odd reboot. The beacons become raw fields
// through channel_codec.h and a KISS log through log_writer.h; this header
// brings all of them in, as the simulator's one include.

#include <cstdint>

#include "beacon_frame.h"
#include "channel_codec.h"
#include "log_writer.h"
#include "orbit_model.h"
#include "reception_time.h"
#include "sim_random.h"

namespace kw::sim {

struct SimOptions {
  std::uint64_t Seed = 1;
  std::int64_t Start = kDefaultStart;  // reception time of the first beacon
  double RebootChance = 1.0 / 200.0;   // chance of a reboot between two passes
  BeaconIdentity Identity{};
  // Trouble for the limit checker (samples/limits.toml): the battery sags
  // deep into red during the second pass, and the satellite reboots before
  // the third. Without it the model runs as ever, beacon for beacon.
  bool Anomalies = false;
};

struct SimBeacon {
  std::int64_t RxTime = 0;
  EngineeringValues Values{};
};

// Produces the beacons one ground station hears: passes of 8 to 12 minutes
// with a beacon about every 10 s, one pass about every orbit. The same
// options give the same beacons, byte for byte.
class BeaconSimulator {
 public:
  // Throws std::invalid_argument for a bad identity, a start outside
  // kFirstRxTime..kLastRxTime or a reboot chance outside 0..1.
  explicit BeaconSimulator(const SimOptions& options);

  // Moves on to the next beacon heard. False, leaving Current() as it was,
  // when it would be received after kLastRxTime.
  bool Advance();

  // The beacon Advance() last moved to.
  const SimBeacon& Current() const { return current_; }

  // Header and text of every beacon, channel fields zero.
  const BeaconFrame& Template() const { return frame_; }

  // The next `count` beacons as a log, each a time-stamp frame followed by
  // the beacon frame (a LogWriter of this simulator).
  WriteResult WriteBeacons(std::uint64_t count, const ByteSink& sink);

  // Whole beacons until the log holds at least `bytes` bytes.
  WriteResult WriteAtLeast(std::uint64_t bytes, const ByteSink& sink);

 private:
  struct Pass {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    double MaxElevation = 0.0;  // degrees
    double BatteryOffset = 0.0;
  };

  double MaxElevation();
  void ScheduleNextPass();
  void Model(std::int64_t t);

  BeaconFrame frame_{};
  double rebootChance_ = 0.0;
  bool anomalies_ = false;
  int passIndex_ = 0;  // the pass under way, from 0
  SimRandom random_;
  OrbitModel orbit_;
  SimBeacon current_{};
  bool started_ = false;

  Pass pass_{};
  std::int64_t next_ = 0;  // reception time of the next beacon
  std::int64_t bootTime_ = 0;
  std::int64_t flashEpoch_ = 0;
  std::int64_t clockOffset_ = 0;
  std::uint16_t bootCount_ = 0;
  std::uint16_t packetsRx_ = 0;
  std::uint16_t packetsRxOk_ = 0;
};

}  // namespace kw::sim
