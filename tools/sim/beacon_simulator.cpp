#include "beacon_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace kw::sim {
namespace {

// ---------------------------------------------------------------------------
// Channel fields

enum class Field : std::uint8_t {
  U8,
  U16,
  U32,
  LowByte,  // a 16-bit field whose high byte would lie past the frame's end
};

// Each decoding is written exactly as the decoder evaluates it (left to
// right, in double), so that DecodeRaw agrees with it to the last bit.
double Plain(double r) { return r; }
double Times32(double r) { return r * 32; }
double Hundredths(double r) { return r / 100; }
double AdcCurrent(double r) { return (r - 320) * 3.3 / 1023 * 1000; }
double SolarVolt(double r) { return r * 3.3 / 1023 * (41.0 / 27.0); }
double AdcTemp(double r) { return (r * 3.3 / 1023 - 0.5) * 100; }
double Rail5V(double r) { return r * 3.3 / 1023 * (40.0 / 24.0); }
double Rail3V3(double r) { return r * 3.3 / 1023 * (101.0 / 91.0); }
double BattVolt(double r) { return r * 3.3 / 1023 * (39.0 / 15.0); }
double Rssi(double r) { return r * 3.3 / 256 - 172; }
double FreqErr(double r) { return r * 3.3 / 256 * 28.3019 - 73; }
double ComTemp(double r) { return (r * 3.3 / 256 - 0.425) / 0.00625; }
double PayloadTemp(double r) { return (r / 512 - 424) / 6.25; }

struct Codec {
  Field field;
  double (*decode)(double);
};

constexpr std::array<Codec, kChannelCount> kCodecs = {{
    {Field::U8, Plain},          // 0 Beacon Valid
    {Field::U8, Plain},          // 1 SW Vers ID
    {Field::U16, Plain},         // 2 Boot Counts
    {Field::U32, Plain},         // 3 Uptime
    {Field::U32, Plain},         // 4 Curr Time
    {Field::U16, Times32},       // 5 Free Mem
    {Field::U16, Times32},       // 6 Largest Mem
    {Field::U16, Hundredths},    // 7 Temp 0
    {Field::U16, Hundredths},    // 8 Temp 1
    {Field::U16, Times32},       // 9 Flash free
    {Field::U8, Plain},          // 10 Flash Status
    {Field::U16, AdcCurrent},    // 11 Batt Curr
    {Field::U16, SolarVolt},     // 12 Solar Volt
    {Field::U16, AdcTemp},       // 13 Batt 1 Temp
    {Field::U16, AdcTemp},       // 14 Batt 2 Temp
    {Field::U16, AdcTemp},       // 15 Batt Volt
    {Field::U16, AdcCurrent},    // 16 PCU Curr
    {Field::U16, AdcTemp},       // 17 PRU Temp
    {Field::U16, Rail5V},        // 18 5V meas
    {Field::U16, Rail3V3},       // 19 3V3 meas
    {Field::U16, AdcTemp},       // 20 Thres Batt Temp
    {Field::U16, BattVolt},      // 21 Thres Batt Shut
    {Field::U16, BattVolt},      // 22 Thres 1 Batt
    {Field::U16, BattVolt},      // 23 Thres 2 Batt
    {Field::U16, BattVolt},      // 24 Thres 3 Batt
    {Field::U16, BattVolt},      // 25 Thres 4 Batt
    {Field::U8, Plain},          // 26 PDU Status
    {Field::U8, Plain},          // 27 Temp disabled
    {Field::U16, BattVolt},      // 28 Warn 1 Batt Volt
    {Field::U16, BattVolt},      // 29 Warn 2 Batt Volt
    {Field::U16, BattVolt},      // 30 Warn 3 Batt Volt
    {Field::U16, BattVolt},      // 31 Warn 4 Batt Volt
    {Field::U8, Rssi},           // 32 last RSSI
    {Field::U16, Plain},         // 33 avg RSSI
    {Field::U16, Plain},         // 34 packets RX
    {Field::U16, Plain},         // 35 packets RX OK
    {Field::U16, Plain},         // 36 packets TX
    {Field::U16, FreqErr},       // 37 last Freq Err
    {Field::U16, ComTemp},       // 38 COM Temp
    {Field::U16, PayloadTemp},   // 39 PL Beacon Temp 1
    {Field::U16, PayloadTemp},   // 40 PL Beacon Temp 2
    {Field::LowByte, PayloadTemp},  // 41 PL Beacon Temp 3
}};

constexpr std::uint32_t FieldMax(Field field) {
  switch (field) {
    case Field::U8:
    case Field::LowByte:
      return 0xFF;
    case Field::U16:
      return 0xFFFF;
    case Field::U32:
      return 0xFFFFFFFF;
  }
  return 0;
}

// What encoding needs per channel, worked out once from the decodings.
struct Inverse {
  std::size_t offset;  // index in the frame of the field's low byte
  Field field;
  double zero;         // decoding of raw 0
  double step;         // decoding's change per raw step
  double perStep;      // 1 / step
  double rawMax;
};

std::array<Inverse, kChannelCount> MakeInverses() {
  std::array<Inverse, kChannelCount> inverses{};
  for (std::size_t i = 0; i < inverses.size(); ++i) {
    const Codec& codec = kCodecs[i];
    const double zero = codec.decode(0.0);
    const double step = codec.decode(1.0) - zero;
    inverses[i] = {static_cast<std::size_t>(kChannelTable[i].firstPosition - 1), codec.field, zero,
                   step, 1.0 / step, static_cast<double>(FieldMax(codec.field))};
  }
  return inverses;
}

const std::array<Inverse, kChannelCount>& Inverses() {
  static const std::array<Inverse, kChannelCount> inverses = MakeInverses();
  return inverses;
}

std::size_t CheckedChannel(int channel) {
  if (channel < 0 || channel >= kChannelCount) {
    throw std::out_of_range("channel index out of range");
  }
  return static_cast<std::size_t>(channel);
}

std::uint32_t Quantise(const Inverse& inv, double value) {
  // Every decoding rises with its raw value, so out-of-range values land on
  // the nearer end of the field.
  const double x = (value - inv.zero) * inv.perStep;
  if (!(x > 0.0)) {
    return 0;
  }
  if (x >= inv.rawMax) {
    return static_cast<std::uint32_t>(inv.rawMax);
  }
  return static_cast<std::uint32_t>(std::floor(x + 0.5));
}

void PutField(BeaconFrame& frame, std::size_t at, Field field, std::uint32_t raw) {
  switch (field) {
    case Field::U32:
      frame[at + 3] = static_cast<std::uint8_t>(raw >> 24);
      frame[at + 2] = static_cast<std::uint8_t>(raw >> 16);
      [[fallthrough]];
    case Field::U16:
      frame[at + 1] = static_cast<std::uint8_t>(raw >> 8);
      [[fallthrough]];
    case Field::U8:
    case Field::LowByte:
      frame[at] = static_cast<std::uint8_t>(raw);
      break;
  }
}

// ---------------------------------------------------------------------------
// Frames

constexpr std::size_t kCallSignLength = 6;
constexpr std::size_t kTextLength = 85;
constexpr std::size_t kTextOffset = 17;      // position 18
constexpr std::size_t kChannelsOffset = 103; // position 104: the first channel field

static_assert(kDefaultBeaconText.size() == kTextLength);

void CheckPrintable(std::string_view text, const char* what) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) {
      throw std::invalid_argument(std::string(what) + " must be printable ASCII");
    }
  }
}

void PutCallSign(BeaconFrame& frame, std::size_t at, std::string_view call, const char* what) {
  if (call.size() > kCallSignLength) {
    throw std::invalid_argument(std::string(what) + " call sign is longer than 6 characters");
  }
  CheckPrintable(call, what);
  for (std::size_t i = 0; i < kCallSignLength; ++i) {
    const char c = i < call.size() ? call[i] : ' ';
    frame[at + i] = static_cast<std::uint8_t>(static_cast<unsigned char>(c) << 1);
  }
}

std::uint8_t SsidOctet(int ssid, std::uint8_t base, const char* what) {
  if (ssid < 0 || ssid > 15) {
    throw std::invalid_argument(std::string(what) + " SSID must lie in 0..15");
  }
  return static_cast<std::uint8_t>(base | (ssid << 1));
}

std::uint8_t* PutEscaped(std::uint8_t* out, const std::uint8_t* first, const std::uint8_t* last) {
  for (; first != last; ++first) {
    const std::uint8_t b = *first;
    if (b == kiss::FEND) {
      *out++ = kiss::FESC;
      *out++ = kiss::TFEND;
    } else if (b == kiss::FESC) {
      *out++ = kiss::FESC;
      *out++ = kiss::TFESC;
    } else {
      *out++ = b;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reception times

constexpr std::int64_t kSecondsPerDay = 86400;

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

void PutDigits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Writes the 19 characters of `seconds`, which lies in kFirstRxTime..kLastRxTime.
void PutRxTime(char* out, std::int64_t seconds) {
  const std::int64_t days = seconds / kSecondsPerDay;
  auto secs = static_cast<unsigned>(seconds % kSecondsPerDay);
  // Civil date from a day count, valid for every day from 1970 on.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const auto y = static_cast<unsigned>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
  PutDigits(out, y, 4);
  out[4] = '-';
  PutDigits(out + 5, m, 2);
  out[7] = '-';
  PutDigits(out + 8, d, 2);
  out[10] = ' ';
  PutDigits(out + 11, secs / 3600, 2);
  out[13] = ':';
  secs %= 3600;
  PutDigits(out + 14, secs / 60, 2);
  out[16] = ':';
  PutDigits(out + 17, secs % 60, 2);
}

// ---------------------------------------------------------------------------
// Engineering model constants

constexpr double kPi = std::numbers::pi;
constexpr std::int64_t kBeaconInterval = 10;  // s, the satellite's beacon period
constexpr double kMissedBeaconChance = 0.05;  // heard by nobody: fades, collisions
constexpr std::uint8_t kSoftwareVersion = 0x12;
constexpr std::size_t kChunk = 64 * 1024;
// Largest time-stamp frame plus largest beacon frame, every byte escaped.
constexpr std::size_t kMaxBeaconBytes = 2 + 2 * (1 + kiss::RX_TIME_LENGTH) + 2 + 2 * kiss::BEACON_LENGTH;

std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

// ---------------------------------------------------------------------------
// Channel fields

double DecodeRaw(int channel, std::uint32_t raw) {
  return kCodecs[CheckedChannel(channel)].decode(static_cast<double>(raw));
}

std::uint32_t EncodeRaw(int channel, double value) {
  const Inverse& inv = Inverses()[CheckedChannel(channel)];
  if (std::isnan(value)) {
    throw std::invalid_argument("channel value is NaN");
  }
  return Quantise(inv, value);
}

std::uint32_t RawMax(int channel) { return FieldMax(kCodecs[CheckedChannel(channel)].field); }

double RawStep(int channel) { return Inverses()[CheckedChannel(channel)].step; }

// ---------------------------------------------------------------------------
// Frames

BeaconFrame BeaconTemplate(const BeaconIdentity& identity) {
  BeaconFrame frame{};
  frame[0] = 0x00;  // KISS data frame
  PutCallSign(frame, 1, identity.destination, "destination");
  frame[7] = SsidOctet(identity.destinationSsid, 0x60, "destination");
  PutCallSign(frame, 8, identity.source, "source");
  // The low bit marks the last address of the header.
  frame[14] = SsidOctet(identity.sourceSsid, 0x61, "source");
  frame[15] = 0x03;  // control: UI frame
  frame[16] = 0xF0;  // PID: no layer 3
  if (identity.text.size() > kTextLength) {
    throw std::invalid_argument("beacon text is longer than 85 characters");
  }
  CheckPrintable(identity.text, "beacon text");
  std::memset(frame.data() + kTextOffset, ' ', kTextLength);
  std::memcpy(frame.data() + kTextOffset, identity.text.data(), identity.text.size());
  return frame;
}

void EncodeChannels(const EngineeringValues& values, BeaconFrame& frame) {
  const auto& inverses = Inverses();
  for (std::size_t i = 0; i < inverses.size(); ++i) {
    if (std::isnan(values[i])) {
      throw std::invalid_argument("channel value is NaN");
    }
    const Inverse& inv = inverses[i];
    PutField(frame, inv.offset, inv.field, Quantise(inv, values[i]));
  }
}

BeaconFrame EncodeBeacon(const EngineeringValues& values, const BeaconIdentity& identity) {
  BeaconFrame frame = BeaconTemplate(identity);
  EncodeChannels(values, frame);
  return frame;
}

void AppendKissFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
  const std::size_t old = out.size();
  out.resize(old + 2 + 2 * frame.size());
  std::uint8_t* p = out.data() + old;
  *p++ = kiss::FEND;
  p = PutEscaped(p, frame.data(), frame.data() + frame.size());
  *p++ = kiss::FEND;
  out.resize(static_cast<std::size_t>(p - out.data()));
}

ByteSink AppendTo(std::vector<std::uint8_t>& out) {
  return [&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
  };
}

// ---------------------------------------------------------------------------
// Reception times

std::optional<std::int64_t> ParseRxTime(std::string_view text) {
  static constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kPattern.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) {
      return std::nullopt;
    }
  }
  auto number = [&](std::size_t at, std::size_t width) {
    unsigned n = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return n;
  };
  const unsigned year = number(0, 4);
  const unsigned month = number(5, 2);
  const unsigned day = number(8, 2);
  const unsigned hour = number(11, 2);
  const unsigned minute = number(14, 2);
  const unsigned second = number(17, 2);
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::string FormatRxTime(std::int64_t seconds) {
  if (seconds < kFirstRxTime || seconds > kLastRxTime) {
    throw std::out_of_range("reception time outside years 1970..9999");
  }
  std::string text(kiss::RX_TIME_LENGTH, ' ');
  PutRxTime(text.data(), seconds);
  return text;
}

// ---------------------------------------------------------------------------
// The simulator

BeaconSimulator::BeaconSimulator(const SimOptions& options)
    : frame_(BeaconTemplate(options.identity)), rebootChance_(options.rebootChance) {
  if (options.start < kFirstRxTime || options.start > kLastRxTime) {
    throw std::invalid_argument("start time outside years 1970..9999");
  }
  if (!(rebootChance_ >= 0.0 && rebootChance_ <= 1.0)) {
    throw std::invalid_argument("reboot chance outside 0..1");
  }
  std::uint64_t s = options.seed;
  for (auto& word : rng_) {
    word = SplitMix64(s);
  }

  // A low, nearly circular orbit: about 95 minutes, sunlit for 60 to 68 per
  // cent of it depending on the season's beta angle.
  orbitPeriod_ = 5640.0 + 120.0 * Uniform();
  orbitEpoch_ = static_cast<double>(options.start) - orbitPeriod_ * Uniform();
  betaPhase_ = 2.0 * kPi * Uniform();

  // The satellite has been up for a while before the log begins.
  bootCount_ = static_cast<std::uint16_t>(3 + NextRandom() % 40);
  bootTime_ = options.start - 3600 - static_cast<std::int64_t>(NextRandom() % (20 * kSecondsPerDay));
  flashEpoch_ = options.start - static_cast<std::int64_t>(NextRandom() % (7 * kSecondsPerDay));
  clockOffset_ = static_cast<std::int64_t>(NextRandom() % 11) - 5;
  packetsRx_ = static_cast<std::uint16_t>(NextRandom() % 500);
  packetsRxOk_ = static_cast<std::uint16_t>(packetsRx_ - packetsRx_ / 20);

  // The log opens on the first beacon of a pass already under way.
  const auto duration = static_cast<std::int64_t>(480.0 + 240.0 * Uniform());
  pass_.start = options.start - static_cast<std::int64_t>(NextRandom() % 90);
  pass_.end = pass_.start + duration;
  pass_.maxElevation = MaxElevation();
  pass_.batteryOffset = 0.03 * Noise();
  RebuildOrbitShape(pass_.start);
  next_ = options.start;

  buffer_.resize(kChunk + kMaxBeaconBytes);
}

std::uint64_t BeaconSimulator::NextRandom() {
  // xoshiro256**: fast, and the same sequence on every platform.
  const std::uint64_t result = Rotl(rng_[1] * 5, 7) * 9;
  const std::uint64_t t = rng_[1] << 17;
  rng_[2] ^= rng_[0];
  rng_[3] ^= rng_[1];
  rng_[1] ^= rng_[2];
  rng_[0] ^= rng_[3];
  rng_[2] ^= t;
  rng_[3] = Rotl(rng_[3], 45);
  return result;
}

double BeaconSimulator::Uniform() { return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53; }

double BeaconSimulator::Noise() { return Uniform() + Uniform() - 1.0; }

double BeaconSimulator::MaxElevation() {
  // Most passes are low; overhead ones are rare. Two statements, so that the
  // draws are taken in one order whatever the compiler.
  const double a = Uniform();
  const double b = Uniform();
  return 8.0 + 80.0 * a * b;
}

double BeaconSimulator::OrbitPhase(std::int64_t t) const {
  const double orbits = (static_cast<double>(t) - orbitEpoch_) / orbitPeriod_;
  return orbits - std::floor(orbits);
}

void BeaconSimulator::RebuildOrbitShape(std::int64_t t) {
  // The beta angle, and with it the share of the orbit in sunlight, follows
  // the precession of the orbit plane over some two months.
  const double season = 2.0 * kPi * static_cast<double>(t) / (57.0 * kSecondsPerDay) + betaPhase_;
  sunFraction_ = 0.64 + 0.04 * std::sin(season);
  // Charge and warmth climb towards saturation while sunlit and fall away in
  // eclipse: -1 on entering sunlight, +1 on leaving it.
  constexpr double kSunTau = 0.12;
  constexpr double kShadeTau = 0.15;
  const double s = sunFraction_;
  const double sunNorm = 1.0 - std::exp(-s / kSunTau);
  const double shadeNorm = 1.0 - std::exp(-(1.0 - s) / kShadeTau);
  const std::size_t n = shape_.size() - 1;
  for (std::size_t i = 0; i <= n; ++i) {
    const double phase = static_cast<double>(i) / static_cast<double>(n);
    shape_[i] = phase < s ? -1.0 + 2.0 * (1.0 - std::exp(-phase / kSunTau)) / sunNorm
                          : 1.0 - 2.0 * (1.0 - std::exp(-(phase - s) / kShadeTau)) / shadeNorm;
  }
}

double BeaconSimulator::OrbitShape(double phase) const {
  phase -= std::floor(phase);
  const double at = phase * static_cast<double>(shape_.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(at), shape_.size() - 2);
  const double frac = at - static_cast<double>(i);
  return shape_[i] + (shape_[i + 1] - shape_[i]) * frac;
}

void BeaconSimulator::ScheduleNextPass() {
  const Pass previous = pass_;
  // The station sees the satellite about once an orbit; the Earth turning
  // underneath shifts each pass by up to 20 minutes, so that passes catch
  // the satellite sunlit, in eclipse and crossing between the two. Now and
  // then the ground track misses the station for an orbit.
  const int orbits = Uniform() < 0.12 ? 2 : 1;
  const double drift = (Uniform() - 0.5) * 2400.0;
  pass_.start = previous.start + static_cast<std::int64_t>(orbits * orbitPeriod_ + drift);
  pass_.end = pass_.start + static_cast<std::int64_t>(480.0 + 240.0 * Uniform());
  pass_.maxElevation = MaxElevation();
  const double week = 2.0 * kPi * static_cast<double>(pass_.start) / (9.0 * kSecondsPerDay);
  pass_.batteryOffset = 0.03 * Noise() + 0.02 * std::sin(week);
  RebuildOrbitShape(pass_.start);

  // Other stations command the satellite while this one cannot hear it.
  const auto commands = static_cast<std::uint16_t>(NextRandom() % 4);
  const bool oneFailed = commands > 0 && Uniform() < 0.1;
  packetsRx_ = static_cast<std::uint16_t>(packetsRx_ + commands);
  packetsRxOk_ = static_cast<std::uint16_t>(packetsRxOk_ + commands - (oneFailed ? 1 : 0));

  if (Uniform() < rebootChance_) {
    const auto gap = static_cast<double>(pass_.start - previous.end);
    bootTime_ = previous.end + static_cast<std::int64_t>(gap * Uniform());
    bootCount_ = static_cast<std::uint16_t>(bootCount_ + 1);
    packetsRx_ = 0;
    packetsRxOk_ = 0;
  }

  // Beacons keep the satellite's 10 s rhythm; the station hears the first
  // one after acquiring the signal.
  next_ = pass_.start + static_cast<std::int64_t>(NextRandom() % kBeaconInterval);
}

bool BeaconSimulator::Advance() {
  if (next_ > kLastRxTime) {
    return false;
  }
  if (started_) {
    next_ += kBeaconInterval;
    while (Uniform() < kMissedBeaconChance) {
      next_ += kBeaconInterval;
    }
    if (next_ > pass_.end) {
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
  auto& v = current_.values;
  current_.rxTime = t;

  const double phase = OrbitPhase(t);
  const bool sunlit = phase < sunFraction_;
  const double charge = OrbitShape(phase);
  // Sensors deeper inside the structure warm and cool later than the panels.
  auto heat = [&](double lag) { return OrbitShape(phase - lag); };
  const auto uptime = static_cast<std::uint64_t>(t - bootTime_);
  const double hours = static_cast<double>(uptime) / 3600.0;

  // Pass geometry: the elevation peaks mid-pass, Doppler swings from + to -.
  const double progress = static_cast<double>(t - pass_.start) / static_cast<double>(pass_.end - pass_.start);
  const double elevation = pass_.maxElevation * std::sin(kPi * std::clamp(progress, 0.0, 1.0));
  const double closeness = elevation / 90.0;

  if (Uniform() < 0.08) {  // a telecommand from this station
    packetsRx_ = static_cast<std::uint16_t>(packetsRx_ + 1);
    if (Uniform() < 0.92) {
      packetsRxOk_ = static_cast<std::uint16_t>(packetsRxOk_ + 1);
    }
  }

  const double battery = std::clamp(3.90 + 0.21 * charge + pass_.batteryOffset + 0.004 * Noise(), 3.6, 4.2);
  const bool payloadOn = battery > 3.78;  // load shedding below that

  // Command and data handling.
  v[0] = 1.0;
  v[1] = kSoftwareVersion;
  v[2] = bootCount_;
  v[3] = static_cast<double>(uptime & 0xFFFFFFFFU);
  v[4] = static_cast<double>(static_cast<std::uint64_t>(t + clockOffset_) & 0xFFFFFFFFU);
  v[5] = 30720.0 - std::min(hours * 6.0, 8000.0) - 32.0 * std::floor(12.0 * Uniform());
  v[6] = v[5] - 1536.0 - 32.0 * std::floor(24.0 * Uniform());
  v[7] = 21.0 + 5.0 * heat(0.06) + 0.15 * Noise();
  v[8] = 24.0 + 4.0 * heat(0.08) + 0.15 * Noise();
  // The log area fills steadily and is erased when nearly full.
  v[9] = 2000000.0 - std::fmod(static_cast<double>(t - flashEpoch_) * 2.5, 1700000.0);
  v[10] = 0.0;

  // Electrical power.
  double solar = 0.015 * (1.0 + Noise());
  double current = -280.0 + 25.0 * Noise();
  if (sunlit) {
    // Penumbra lasts some seconds; the tumbling body modulates the panels.
    const double edge = std::min(phase, sunFraction_ - phase) * orbitPeriod_;
    const double light = std::min(1.0, edge / 15.0);
    solar = light * (4.35 + 0.35 * std::abs(std::cos(2.0 * kPi * static_cast<double>(t) / 53.0))) +
            0.02 * Noise();
    current = light * (80.0 + 650.0 * (1.0 - charge) / 2.0) + 12.0 * Noise();
  }
  v[11] = current;
  v[12] = solar;
  v[13] = 14.0 + 3.0 * heat(0.12) + 0.1 * Noise();
  v[14] = 13.2 + 3.0 * heat(0.12) + 0.1 * Noise();
  // This reading comes from the battery's own voltage divider, but the
  // ground formula treats it as a temperature sensor: feed it what the
  // divider would give so that its raw value moves with the battery.
  v[15] = (battery * (15.0 / 39.0) - 0.5) * 100.0;
  v[16] = 230.0 + (sunlit ? 25.0 : 0.0) + (payloadOn ? 60.0 : 0.0) + 10.0 * Noise();
  v[17] = 19.0 + 6.0 * heat(0.05) + 0.2 * Noise();
  v[18] = 5.03 + 0.015 * Noise();
  v[19] = 3.31 + 0.01 * Noise();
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
  v[32] = -171.7 + 2.6 * std::sqrt(closeness) + 0.08 * Noise();
  v[33] = std::round(55.0 + 110.0 * closeness + 4.0 * Noise());
  v[34] = packetsRx_;
  v[35] = packetsRxOk_;
  v[36] = static_cast<double>((uptime / static_cast<std::uint64_t>(kBeaconInterval) + packetsRxOk_) & 0xFFFFU);
  v[37] = 45.0 * std::cos(kPi * std::clamp(progress, 0.0, 1.0)) + 1.5 * Noise();
  v[38] = 12.0 + 7.0 * heat(0.07) + 0.5 * Noise();
  // These payload sensors' ground formula only spans -67.8 to -47.4 C (and
  // the last one, whose high byte lies past the frame, -67.84 to -67.76):
  // keep them inside it so that their raw values still follow the orbit.
  v[39] = -52.0 + 2.0 * heat(0.10) + 0.05 * Noise();
  v[40] = -50.5 + 2.5 * heat(0.10) + 0.05 * Noise();
  v[41] = -67.80 + 0.03 * heat(0.10);
}

template <typename Enough>
WriteResult BeaconSimulator::Write(const ByteSink& sink, Enough enough) {
  WriteResult result;
  std::uint64_t madeBeacons = 0;
  std::uint64_t madeBytes = 0;
  std::uint8_t* const begin = buffer_.data();
  std::uint8_t* p = begin;

  // Only what the sink took counts as written.
  auto flush = [&]() {
    if (p != begin && !sink(std::span<const std::uint8_t>(begin, p))) {
      return false;
    }
    p = begin;
    result.beacons = madeBeacons;
    result.bytes = madeBytes;
    return true;
  };

  // Header and text never change, so they are escaped once.
  std::vector<std::uint8_t> head(2 * kChannelsOffset);
  const auto headLength = static_cast<std::size_t>(
      PutEscaped(head.data(), frame_.data(), frame_.data() + kChannelsOffset) - head.data());

  while (!enough(madeBeacons, madeBytes)) {
    if (!Advance()) {
      result.stop = WriteResult::Stop::EndOfCalendar;
      break;
    }
    std::uint8_t* const first = p;
    *p++ = kiss::FEND;
    *p++ = kiss::CMD_TIMESTAMP;
    PutRxTime(reinterpret_cast<char*>(p), current_.rxTime);
    p += kiss::RX_TIME_LENGTH;
    *p++ = kiss::FEND;

    EncodeChannels(current_.values, frame_);
    *p++ = kiss::FEND;
    std::memcpy(p, head.data(), headLength);
    p += headLength;
    p = PutEscaped(p, frame_.data() + kChannelsOffset, frame_.data() + frame_.size());
    *p++ = kiss::FEND;

    ++madeBeacons;
    madeBytes += static_cast<std::uint64_t>(p - first);
    if (static_cast<std::size_t>(p - begin) >= kChunk && !flush()) {
      result.stop = WriteResult::Stop::SinkFailed;
      return result;
    }
  }
  if (!flush()) {
    result.stop = WriteResult::Stop::SinkFailed;
  }
  return result;
}

WriteResult BeaconSimulator::WriteBeacons(std::uint64_t count, const ByteSink& sink) {
  return Write(sink, [count](std::uint64_t beacons, std::uint64_t) { return beacons >= count; });
}

WriteResult BeaconSimulator::WriteAtLeast(std::uint64_t bytes, const ByteSink& sink) {
  return Write(sink, [bytes](std::uint64_t, std::uint64_t made) { return made >= bytes; });
}

}  // namespace kw::sim
