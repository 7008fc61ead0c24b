#include "beacon_simulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kw::sim {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kBeaconInterval = 10;  // s, the satellite's beacon period
constexpr double kMissedBeaconChance = 0.05;  // heard by nobody: fades, collisions
constexpr std::uint8_t kSoftwareVersion = 0x12;
// Where --anomalies puts its trouble, and how deep the battery sags (V).
constexpr int kSagPass = 1;
constexpr int kRebootPass = 2;
constexpr double kSagDepth = 0.8;

// A low, nearly circular orbit: about 95 minutes, sunlit for 60 to 68 per
// cent of it depending on the season's beta angle. Drawn in this order, so
// that a seed gives the same orbit.
OrbitModel DrawOrbit(SimRandom& random, std::int64_t start) {
  const double period = 5640.0 + 120.0 * random.Uniform();
  const double epoch = static_cast<double>(start) - period * random.Uniform();
  const double betaPhase = 2.0 * kPi * random.Uniform();
  return OrbitModel(period, epoch, betaPhase);
}

}  // namespace

BeaconSimulator::BeaconSimulator(const SimOptions& options)
    : frame_(BeaconTemplate(options.Identity)),
      rebootChance_(options.RebootChance),
      anomalies_(options.Anomalies),
      random_(options.Seed),
      orbit_(DrawOrbit(random_, options.Start)) {
  if (options.Start < kFirstRxTime || options.Start > kLastRxTime) {
    throw std::invalid_argument("start time outside years 1970..9999");
  }
  if (!(rebootChance_ >= 0.0 && rebootChance_ <= 1.0)) {
    throw std::invalid_argument("reboot chance outside 0..1");
  }
  // The satellite has been up for a while before the log begins.
  bootCount_ = static_cast<std::uint16_t>(3 + random_.Next() % 40);
  bootTime_ = options.Start - 3600 - static_cast<std::int64_t>(random_.Next() % (20 * kSecondsPerDay));
  flashEpoch_ = options.Start - static_cast<std::int64_t>(random_.Next() % (7 * kSecondsPerDay));
  clockOffset_ = static_cast<std::int64_t>(random_.Next() % 11) - 5;
  packetsRx_ = static_cast<std::uint16_t>(random_.Next() % 500);
  packetsRxOk_ = static_cast<std::uint16_t>(packetsRx_ - packetsRx_ / 20);

  // The log opens on the first beacon of a pass already under way.
  const auto duration = static_cast<std::int64_t>(480.0 + 240.0 * random_.Uniform());
  pass_.Start = options.Start - static_cast<std::int64_t>(random_.Next() % 90);
  pass_.End = pass_.Start + duration;
  pass_.MaxElevation = MaxElevation();
  pass_.BatteryOffset = 0.03 * random_.Noise();
  orbit_.SetSeason(pass_.Start);
  next_ = options.Start;
}

double BeaconSimulator::MaxElevation() {
  // Most passes are low; overhead ones are rare. Two statements, so that the
  // draws are taken in one order whatever the compiler.
  const double a = random_.Uniform();
  const double b = random_.Uniform();
  return 8.0 + 80.0 * a * b;
}

void BeaconSimulator::ScheduleNextPass() {
  const Pass previous = pass_;
  // The station sees the satellite about once an orbit; the Earth turning
  // underneath shifts each pass by up to 20 minutes, so that passes catch
  // the satellite sunlit, in eclipse and crossing between the two. Now and
  // then the ground track misses the station for an orbit.
  const int orbits = random_.Uniform() < 0.12 ? 2 : 1;
  const double drift = (random_.Uniform() - 0.5) * 2400.0;
  pass_.Start = previous.Start + static_cast<std::int64_t>(orbits * orbit_.Period() + drift);
  pass_.End = pass_.Start + static_cast<std::int64_t>(480.0 + 240.0 * random_.Uniform());
  pass_.MaxElevation = MaxElevation();
  const double week = 2.0 * kPi * static_cast<double>(pass_.Start) / (9.0 * kSecondsPerDay);
  pass_.BatteryOffset = 0.03 * random_.Noise() + 0.02 * std::sin(week);
  orbit_.SetSeason(pass_.Start);

  // Other stations command the satellite while this one cannot hear it.
  const auto commands = static_cast<std::uint16_t>(random_.Next() % 4);
  const bool oneFailed = commands > 0 && random_.Uniform() < 0.1;
  packetsRx_ = static_cast<std::uint16_t>(packetsRx_ + commands);
  packetsRxOk_ = static_cast<std::uint16_t>(packetsRxOk_ + commands - (oneFailed ? 1 : 0));

  ++passIndex_;
  // The draw comes first, so that the forced reboot leaves the rest of the
  // model's draws where they were.
  const bool rebooted = random_.Uniform() < rebootChance_;
  if (rebooted || (anomalies_ && passIndex_ == kRebootPass)) {
    const auto gap = static_cast<double>(pass_.Start - previous.End);
    bootTime_ = previous.End + static_cast<std::int64_t>(gap * random_.Uniform());
    bootCount_ = static_cast<std::uint16_t>(bootCount_ + 1);
    packetsRx_ = 0;
    packetsRxOk_ = 0;
  }

  // Beacons keep the satellite's 10 s rhythm; the station hears the first
  // one after acquiring the signal.
  next_ = pass_.Start + static_cast<std::int64_t>(random_.Next() % kBeaconInterval);
}

bool BeaconSimulator::Advance() {
  if (next_ > kLastRxTime) {
    return false;
  }
  if (started_) {
    next_ += kBeaconInterval;
    while (random_.Uniform() < kMissedBeaconChance) {
      next_ += kBeaconInterval;
    }
    if (next_ > pass_.End) {
      ScheduleNextPass();
    }
    if (next_ > kLastRxTime) {
      return false;
    }
  }
  started_ = true;
  Model(next_);
  return true;
}

void BeaconSimulator::Model(std::int64_t t) {
  auto& v = current_.Values;
  current_.RxTime = t;

  const double phase = orbit_.Phase(t);
  const bool sunlit = phase < orbit_.SunFraction();
  const double charge = orbit_.Shape(phase);
  // Sensors deeper inside the structure warm and cool later than the panels.
  auto heat = [&](double lag) { return orbit_.Shape(phase - lag); };
  const auto uptime = static_cast<std::uint64_t>(t - bootTime_);
  const double hours = static_cast<double>(uptime) / 3600.0;

  // Pass geometry: the elevation peaks mid-pass, Doppler swings from + to -.
  const double progress = static_cast<double>(t - pass_.Start) / static_cast<double>(pass_.End - pass_.Start);
  const double elevation = pass_.MaxElevation * std::sin(kPi * std::clamp(progress, 0.0, 1.0));
  const double closeness = elevation / 90.0;

  if (random_.Uniform() < 0.08) {  // a telecommand from this station
    packetsRx_ = static_cast<std::uint16_t>(packetsRx_ + 1);
    if (random_.Uniform() < 0.92) {
      packetsRxOk_ = static_cast<std::uint16_t>(packetsRxOk_ + 1);
    }
  }

  double battery = std::clamp(3.90 + 0.21 * charge + pass_.BatteryOffset + 0.004 * random_.Noise(), 3.6, 4.2);
  if (anomalies_ && passIndex_ == kSagPass) {
    // A failing cell: the voltage falls away through the pass and back.
    battery -= kSagDepth * std::sin(kPi * std::clamp(progress, 0.0, 1.0));
  }
  const bool payloadOn = battery > 3.78;  // load shedding below that

  // Command and data handling.
  v[0] = 1.0;
  v[1] = kSoftwareVersion;
  v[2] = bootCount_;
  v[3] = static_cast<double>(uptime & 0xFFFFFFFFU);
  v[4] = static_cast<double>(static_cast<std::uint64_t>(t + clockOffset_) & 0xFFFFFFFFU);
  v[5] = 30720.0 - std::min(hours * 6.0, 8000.0) - 32.0 * std::floor(12.0 * random_.Uniform());
  v[6] = v[5] - 1536.0 - 32.0 * std::floor(24.0 * random_.Uniform());
  v[7] = 21.0 + 5.0 * heat(0.06) + 0.15 * random_.Noise();
  v[8] = 24.0 + 4.0 * heat(0.08) + 0.15 * random_.Noise();
  // The log area fills steadily and is erased when nearly full.
  v[9] = 2000000.0 - std::fmod(static_cast<double>(t - flashEpoch_) * 2.5, 1700000.0);
  v[10] = 0.0;

  // Electrical power.
  double solar = 0.015 * (1.0 + random_.Noise());
  double current = -280.0 + 25.0 * random_.Noise();
  if (sunlit) {
    // Penumbra lasts some seconds; the tumbling body modulates the panels.
    const double edge = std::min(phase, orbit_.SunFraction() - phase) * orbit_.Period();
    const double light = std::min(1.0, edge / 15.0);
    solar =
        light * (4.35 + 0.35 * std::abs(std::cos(2.0 * kPi * static_cast<double>(t) / 53.0))) + 0.02 * random_.Noise();
    current = light * (80.0 + 650.0 * (1.0 - charge) / 2.0) + 12.0 * random_.Noise();
  }
  v[11] = current;
  v[12] = solar;
  v[13] = 14.0 + 3.0 * heat(0.12) + 0.1 * random_.Noise();
  v[14] = 13.2 + 3.0 * heat(0.12) + 0.1 * random_.Noise();
  // This reading comes from the battery's own voltage divider, but the
  // ground formula treats it as a temperature sensor: feed it what the
  // divider would give so that its raw value moves with the battery.
  v[15] = (battery * (15.0 / 39.0) - 0.5) * 100.0;
  v[16] = 230.0 + (sunlit ? 25.0 : 0.0) + (payloadOn ? 60.0 : 0.0) + 10.0 * random_.Noise();
  v[17] = 19.0 + 6.0 * heat(0.05) + 0.2 * random_.Noise();
  v[18] = 5.03 + 0.015 * random_.Noise();
  v[19] = 3.31 + 0.01 * random_.Noise();
  v[20] = 2.0;
  v[21] = 3.30;
  v[22] = battery;  // the channel operators chart by default
  v[23] = 3.70;
  v[24] = 3.80;
  v[25] = 3.95;
  v[26] = payloadOn ? 0x3F : 0x1F;
  v[27] = 0.0;
  v[28] = 3.45;
  v[29] = 3.50;
  v[30] = 3.55;
  v[31] = 3.60;

  // Communications.
  v[32] = -171.7 + 2.6 * std::sqrt(closeness) + 0.08 * random_.Noise();
  v[33] = std::round(55.0 + 110.0 * closeness + 4.0 * random_.Noise());
  v[34] = packetsRx_;
  v[35] = packetsRxOk_;
  v[36] = static_cast<double>((uptime / static_cast<std::uint64_t>(kBeaconInterval) + packetsRxOk_) & 0xFFFFU);
  v[37] = 45.0 * std::cos(kPi * std::clamp(progress, 0.0, 1.0)) + 1.5 * random_.Noise();
  v[38] = 12.0 + 7.0 * heat(0.07) + 0.5 * random_.Noise();
  // These payload sensors' ground formula only spans -67.8 to -47.4 C (and
  // the last one, whose high byte lies past the frame, -67.84 to -67.76):
  // keep them inside it so that their raw values still follow the orbit.
  v[39] = -52.0 + 2.0 * heat(0.10) + 0.05 * random_.Noise();
  v[40] = -50.5 + 2.5 * heat(0.10) + 0.05 * random_.Noise();
  v[41] = -67.80 + 0.03 * heat(0.10);
}

WriteResult BeaconSimulator::WriteBeacons(std::uint64_t count, const ByteSink& sink) {
  return LogWriter(*this).WriteBeacons(count, sink);
}

WriteResult BeaconSimulator::WriteAtLeast(std::uint64_t bytes, const ByteSink& sink) {
  return LogWriter(*this).WriteAtLeast(bytes, sink);
}

}  // namespace kw::sim
