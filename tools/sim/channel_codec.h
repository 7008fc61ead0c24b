#pragma once
// Engineering values into the raw channel fields the decoder reads. The
// fields' places come from the channel table and the decodings from the
// decoder itself, so the simulator cannot drift from what it simulates.
//
// Every channel's decoding is affine in its raw field, so each engineering
// value has one nearest raw value. All functions throw std::out_of_range for
// a channel outside 0..41.

#include <array>
#include <cstdint>

#include "beacon_frame.h"
#include "channel_table.h"

namespace kw::sim {

// One engineering value per channel, indexed like kChannelTable. Byte and
// counter channels hold whole numbers.
using EngineeringValues = std::array<double, kChannelCount>;

// The value the decoder shows for `raw` (the decoder computes it).
double DecodeRaw(int channel, std::uint32_t raw);

// The raw field whose decoding is nearest to `value`; values beyond what the
// field can carry give its smallest or largest raw value. Throws
// std::invalid_argument for NaN.
std::uint32_t EncodeRaw(int channel, double value);

// Largest raw value the channel's field carries in the frame.
std::uint32_t RawMax(int channel);

// How much the engineering value moves for one raw step.
double RawStep(int channel);

// Writes every channel's raw field into `frame`; nothing else is touched.
void EncodeChannels(const EngineeringValues& values, BeaconFrame& frame);

// A whole beacon: BeaconTemplate(identity) with the channels encoded.
BeaconFrame EncodeBeacon(const EngineeringValues& values, const BeaconIdentity& identity = {});

}  // namespace kw::sim
