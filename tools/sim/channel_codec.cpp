/*
 * Converts engineering values to raw channel fields by running the real decoder. DecodeRaw puts
 * one raw value into an otherwise empty FrameBuffer and reads back that channel's decoded value.
 * On first use, Inverses() decodes each channel at raw 0 and raw 1 to get its offset and step.
 * Quantise uses these to invert the affine decoding with rounding and clamping. EncodeChannels
 * writes every channel into a frame that BeaconTemplate has prepared.
 */
#include "channel_codec.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "beacon_decoder.h"
#include "frame_buffer.h"

namespace kw::sim {
namespace {

std::size_t CheckedChannel(int channel) {
  if (channel < 0 || channel >= kChannelCount) {
    throw std::out_of_range("channel index out of range");
  }
  return static_cast<std::size_t>(channel);
}

constexpr std::uint32_t FieldMax(const RawField& field) {
  // Widths of 4 or more take all 32 bits, since shifting 1U by 32 is undefined; a 2-byte field
  // gives 65535.
  return field.Width >= 4 ? 0xFFFFFFFFU : (1U << (8 * field.Width)) - 1;
}

// Little-endian, `field.width` bytes at the field's position in a frame
// whose index 0 is position 1.
void PutField(std::uint8_t* frame, const RawField& field, std::uint32_t raw) {
  for (int i = 0; i < field.Width; ++i) {
    frame[field.Position - 1 + i] = static_cast<std::uint8_t>(raw >> (8 * i));
  }
}

// What encoding needs per channel, worked out once from the decodings.
struct Inverse {
  double Zero;     // decoding of raw 0
  double Step;     // decoding's change per raw step
  double PerStep;  // 1 / step
  double RawMax;
};

const std::array<Inverse, kChannelCount>& Inverses() {
  static const std::array<Inverse, kChannelCount> inverses = [] {
    std::array<Inverse, kChannelCount> made{};
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const double zero = DecodeRaw(ch, 0);
      // Decoding is affine, so raw 0 and raw 1 fix the whole line: its offset and slope.
      const double step = DecodeRaw(ch, 1) - zero;
      made[static_cast<std::size_t>(ch)] = {zero, step, 1.0 / step, static_cast<double>(RawMax(ch))};
    }
    return made;
  }();
  return inverses;
}

std::uint32_t Quantise(const Inverse& inv, double value) {
  // Every decoding rises with its raw value, so out-of-range values land on
  // the nearer end of the field.
  const double x = (value - inv.Zero) * inv.PerStep;
  // Negative x, zero and NaN all fail this test and give raw 0. With zero -40, step 0.5 and value
  // -39.2, x is 1.6 and the result is floor(2.1) = 2.
  if (!(x > 0.0)) {
    return 0;
  }
  if (x >= inv.RawMax) {
    return static_cast<std::uint32_t>(inv.RawMax);
  }
  return static_cast<std::uint32_t>(std::floor(x + 0.5));
}

}  // namespace

double DecodeRaw(int channel, std::uint32_t raw) {
  const ChannelInfo& info = kChannelTable[CheckedChannel(channel)];
  FrameBuffer frame;
  // Raw is clamped to the field's largest value so that it fits. The other fields stay zero, since
  // only this channel is read back.
  PutField(frame.MutableData(), info.Field, std::min(raw, RawMax(channel)));
  ChannelValues values;
  DecodeChannels(frame, values);
  return AsDouble(values[static_cast<std::size_t>(channel)]);
}

std::uint32_t EncodeRaw(int channel, double value) {
  const Inverse& inv = Inverses()[CheckedChannel(channel)];
  if (std::isnan(value)) {
    throw std::invalid_argument("channel value is NaN");
  }
  return Quantise(inv, value);
}

std::uint32_t RawMax(int channel) { return FieldMax(kChannelTable[CheckedChannel(channel)].Field); }

double RawStep(int channel) { return Inverses()[CheckedChannel(channel)].Step; }

void EncodeChannels(const EngineeringValues& values, BeaconFrame& frame) {
  const auto& inverses = Inverses();
  for (std::size_t i = 0; i < inverses.size(); ++i) {
    if (std::isnan(values[i])) {
      throw std::invalid_argument("channel value is NaN");
    }
    PutField(frame.data(), kChannelTable[i].Field, Quantise(inverses[i], values[i]));
  }
}

BeaconFrame EncodeBeacon(const EngineeringValues& values, const BeaconIdentity& identity) {
  BeaconFrame frame = BeaconTemplate(identity);
  EncodeChannels(values, frame);
  return frame;
}

}  // namespace kw::sim
