#pragma once
// Beacon simulator: writes ground-station KISS logs from an engineering model
// of KITTIWAKE's orbit, turning every engineering value into the raw field the
// decoder reads back. Logs of any size stream out in fixed-size chunks, so a
// gigabyte log costs no more memory than a kilobyte one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channel_table.h"
#include "kiss.h"

namespace kw::sim {

// A beacon as it travels, un-escaped; index 0 is frame position 1.
using BeaconFrame = std::array<std::uint8_t, kiss::BEACON_LENGTH>;

// One engineering value per channel, indexed like kChannelTable. Byte and
// counter channels hold whole numbers.
using EngineeringValues = std::array<double, kChannelCount>;

// ---------------------------------------------------------------------------
// Channel fields
//
// Every channel's decoding is affine in its raw field, so each engineering
// value has one nearest raw value. All functions throw std::out_of_range for
// a channel outside 0..41.

// The value the decoder shows for `raw`, computed as the decoder does.
double DecodeRaw(int channel, std::uint32_t raw);

// The raw field whose decoding is nearest to `value`; values beyond what the
// field can carry give its smallest or largest raw value. Throws
// std::invalid_argument for NaN.
std::uint32_t EncodeRaw(int channel, double value);

// Largest raw value the channel's field carries in the frame.
std::uint32_t RawMax(int channel);

// How much the engineering value moves for one raw step.
double RawStep(int channel);

// ---------------------------------------------------------------------------
// Beacon frames

// Short, printable and exactly 85 characters: nothing gets cut or padded.
inline constexpr std::string_view kDefaultBeaconText =
    "KITTIWAKE calling! Thanks to Saltmarsh Foundation, Larkmoor Optics & Tern Valley ARC.";

struct BeaconIdentity {
  std::string destination = "CQ";  // up to 6 ASCII characters
  int destinationSsid = 0;         // 0..15
  std::string source = "KT1WK";
  int sourceSsid = 1;
  std::string text = std::string(kDefaultBeaconText);  // up to 85 ASCII characters
};

// Header and text of a beacon, channel fields zero. Throws
// std::invalid_argument for call signs over 6 or texts over 85 characters,
// for non-ASCII characters, and for SSIDs outside 0..15.
BeaconFrame BeaconTemplate(const BeaconIdentity& identity);

// Writes every channel's raw field into `frame`; nothing else is touched.
void EncodeChannels(const EngineeringValues& values, BeaconFrame& frame);

// A whole beacon: BeaconTemplate(identity) with the channels encoded.
BeaconFrame EncodeBeacon(const EngineeringValues& values, const BeaconIdentity& identity = {});

// Appends FEND, the escaped frame and FEND to `out`.
void AppendKissFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);

// ---------------------------------------------------------------------------
// Reception times: whole seconds since 1970-01-01 00:00:00 on the station's
// clock, written "YYYY-MM-DD hh:mm:ss" in the time-stamp frames.

inline constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Four-digit years only: the first and last times a time-stamp can carry.
inline constexpr std::int64_t kFirstRxTime = 0;  // 1970-01-01 00:00:00
inline constexpr std::int64_t kLastRxTime = DaysFromCivil(10000, 1, 1) * 86400 - 1;

inline constexpr std::int64_t kDefaultStart = DaysFromCivil(2024, 3, 1) * 86400;

// Accepts exactly "YYYY-MM-DD hh:mm:ss" naming a real date and time between
// kFirstRxTime and kLastRxTime.
std::optional<std::int64_t> ParseRxTime(std::string_view text);

// The 19-character form; `seconds` must lie between kFirstRxTime and kLastRxTime.
std::string FormatRxTime(std::int64_t seconds);

// ---------------------------------------------------------------------------
// The simulator

struct SimOptions {
  std::uint64_t seed = 1;
  std::int64_t start = kDefaultStart;  // reception time of the first beacon
  double rebootChance = 1.0 / 200.0;   // chance of a reboot between two passes
  BeaconIdentity identity{};
};

struct SimBeacon {
  std::int64_t rxTime = 0;
  EngineeringValues values{};
};

// Receives the log in chunks; returning false stops the writing.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

struct WriteResult {
  enum class Stop : std::uint8_t {
    Done,           // wrote what was asked
    SinkFailed,     // the sink returned false
    EndOfCalendar,  // the next beacon would be received after kLastRxTime
  };
  // What the sink took: after a refusal, the chunks before the refused one.
  std::uint64_t beacons = 0;
  std::uint64_t bytes = 0;
  Stop stop = Stop::Done;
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

  // Writes the next `count` beacons, each as a time-stamp frame followed by
  // the beacon frame.
  WriteResult WriteBeacons(std::uint64_t count, const ByteSink& sink);

  // Writes whole beacons until the log holds at least `bytes` bytes.
  WriteResult WriteAtLeast(std::uint64_t bytes, const ByteSink& sink);

 private:
  struct Pass {
    std::int64_t start = 0;
    std::int64_t end = 0;
    double maxElevation = 0.0;  // degrees
    double batteryOffset = 0.0;
  };

  std::uint64_t NextRandom();
  double Uniform();  // [0, 1)
  double Noise();    // (-1, 1), triangular
  double MaxElevation();
  void ScheduleNextPass();
  void RebuildOrbitShape(std::int64_t t);
  double OrbitPhase(std::int64_t t) const;
  double OrbitShape(double phase) const;
  void Model(std::int64_t t);

  template <typename Enough>
  WriteResult Write(const ByteSink& sink, Enough enough);

  std::array<std::uint64_t, 4> rng_{};
  BeaconFrame frame_{};
  SimBeacon current_{};
  bool started_ = false;
  double rebootChance_ = 0.0;

  double orbitPeriod_ = 0.0;  // seconds
  double orbitEpoch_ = 0.0;   // a time the satellite left eclipse
  double betaPhase_ = 0.0;
  double sunFraction_ = 0.0;
  std::array<double, 257> shape_{};

  Pass pass_{};
  std::int64_t next_ = 0;  // reception time of the next beacon
  std::int64_t bootTime_ = 0;
  std::int64_t flashEpoch_ = 0;
  std::int64_t clockOffset_ = 0;
  std::uint16_t bootCount_ = 0;
  std::uint16_t packetsRx_ = 0;
  std::uint16_t packetsRxOk_ = 0;

  std::vector<std::uint8_t> buffer_;
};

// A sink that appends to `out`.
ByteSink AppendTo(std::vector<std::uint8_t>& out);

}  // namespace kw::sim
