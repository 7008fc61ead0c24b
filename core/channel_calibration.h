#pragma once
// How each channel's engineering value follows from its raw field, as data:
// the decoder evaluates it (beacon_decoder.cpp) and the beacon descriptions
// for other tools are written from it, so the two cannot drift apart.
//
// A calibration is at most one integer step on the raw field, then a chain
// of steps in double, applied left to right exactly as listed. The order
// matters to the last bit: operators compare exported values with earlier
// exports bit for bit, and another tool that evaluates the same chain in
// IEEE double in the same order gets the same bits.

#include <array>
#include <cstdint>

#include "channel_table.h"

namespace kw {

enum class IntegerStep : std::uint8_t {
  None,
  Subtract,  // raw - Operand, in 32-bit integer arithmetic (may go negative)
  Multiply,  // raw * Operand, in 32-bit integer arithmetic
};

enum class RealOp : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
};

// One step in double. The operand is a ratio so that a divider such as
// 41/27 stays one constant, rounded once, as the formulas were written;
// Denominator is 1 for a plain number.
struct RealStep {
  RealOp Op;
  double Numerator;
  double Denominator = 1;

  constexpr double Operand() const { return Numerator / Denominator; }
};

inline constexpr std::size_t kMaxRealSteps = 5;

struct Calibration {
  IntegerStep Integer = IntegerStep::None;
  std::int32_t IntegerOperand = 0;
  // With no real step the value stays an integer (the raw kind, or int32
  // after an integer step); with one, the value becomes a double.
  std::array<RealStep, kMaxRealSteps> Real{};
  std::size_t RealCount = 0;
};

namespace calibration {

inline constexpr Calibration Raw() { return {}; }

inline constexpr Calibration Times(std::int32_t k) { return {IntegerStep::Multiply, k, {}, 0}; }

// 10-bit ADC with a 3.3 V reference.
inline constexpr RealStep kAdcReference{RealOp::Multiply, 3.3};
inline constexpr RealStep kAdcSteps{RealOp::Divide, 1023};

inline constexpr Calibration DividedBy(double k) { return {IntegerStep::None, 0, {{{RealOp::Divide, k}}}, 1}; }

// The ADC's volts times the divider ratio of the analogue front end.
inline constexpr Calibration AdcVolts(double numerator, double denominator) {
  return {IntegerStep::None, 0, {{kAdcReference, kAdcSteps, {RealOp::Multiply, numerator, denominator}}}, 3};
}

// Current sense: an offset of 320 counts removed in integer arithmetic
// first, then the ADC's volts in mA.
inline constexpr Calibration Current() {
  return {IntegerStep::Subtract, 320, {{kAdcReference, kAdcSteps, {RealOp::Multiply, 1000}}}, 3};
}

// Temperature sensor with 10 mV/K and 500 mV at 0 C.
inline constexpr Calibration SensorTemp() {
  return {IntegerStep::None, 0, {{kAdcReference, kAdcSteps, {RealOp::Subtract, 0.5}, {RealOp::Multiply, 100}}}, 4};
}

// The radio's 8-bit readings against 3.3 V, then their own scale.
inline constexpr RealStep kRadioSteps{RealOp::Divide, 256};
inline constexpr Calibration RadioReading(RealStep a) {
  return {IntegerStep::None, 0, {{kAdcReference, kRadioSteps, a}}, 3};
}
inline constexpr Calibration RadioReading(RealStep a, RealStep b) {
  return {IntegerStep::None, 0, {{kAdcReference, kRadioSteps, a, b}}, 4};
}

inline constexpr Calibration PayloadTemp() {
  return {IntegerStep::None, 0, {{{RealOp::Divide, 512}, {RealOp::Subtract, 424}, {RealOp::Divide, 6.25}}}, 3};
}

}  // namespace calibration

// By channel index, beside the channel table's fields.
inline constexpr std::array<Calibration, kChannelCount> kChannelCalibration = [] {
  using namespace calibration;
  constexpr Calibration kBattDivider = AdcVolts(39.0, 15.0);
  return std::array<Calibration, kChannelCount>{{
      Raw(),                                  // 0 Beacon Valid
      Raw(),                                  // 1 SW Vers ID
      Raw(),                                  // 2 Boot Counts
      Raw(),                                  // 3 Uptime
      Raw(),                                  // 4 Curr Time
      Times(32),                              // 5 Free Mem
      Times(32),                              // 6 Largest Mem
      DividedBy(100),                         // 7 Temp 0
      DividedBy(100),                         // 8 Temp 1
      Times(32),                              // 9 Flash free
      Raw(),                                  // 10 Flash Status
      Current(),                              // 11 Batt Curr
      AdcVolts(41.0, 27.0),                   // 12 Solar Volt
      SensorTemp(),                           // 13 Batt 1 Temp
      SensorTemp(),                           // 14 Batt 2 Temp
      SensorTemp(),                           // 15 Batt Volt (the sensor formula, as the beacon defines it)
      Current(),                              // 16 PCU Curr
      SensorTemp(),                           // 17 PRU Temp
      AdcVolts(40.0, 24.0),                   // 18 5V meas
      AdcVolts(101.0, 91.0),                  // 19 3V3 meas
      SensorTemp(),                           // 20 Thres Batt Temp
      kBattDivider,                           // 21 Thres Batt Shut
      kBattDivider,                           // 22 Thres 1 Batt
      kBattDivider,                           // 23 Thres 2 Batt
      kBattDivider,                           // 24 Thres 3 Batt
      kBattDivider,                           // 25 Thres 4 Batt
      Raw(),                                  // 26 PDU Status
      Raw(),                                  // 27 Temp disabled
      kBattDivider,                           // 28 Warn 1 Batt Volt
      kBattDivider,                           // 29 Warn 2 Batt Volt
      kBattDivider,                           // 30 Warn 3 Batt Volt
      kBattDivider,                           // 31 Warn 4 Batt Volt
      RadioReading({RealOp::Subtract, 172}),  // 32 last RSSI
      Raw(),                                  // 33 avg RSSI
      Raw(),                                  // 34 packets RX
      Raw(),                                  // 35 packets RX OK
      Raw(),                                  // 36 packets TX
      RadioReading({RealOp::Multiply, 28.3019}, {RealOp::Subtract, 73}),   // 37 last Freq Err
      RadioReading({RealOp::Subtract, 0.425}, {RealOp::Divide, 0.00625}),  // 38 COM Temp
      PayloadTemp(),                                                       // 39 PL Beacon Temp 1
      PayloadTemp(),                                                       // 40 PL Beacon Temp 2
      PayloadTemp(),                                                       // 41 PL Beacon Temp 3
  }};
}();

// The value after channel Ch's integer step: the raw field's kind when
// there is none. T is the raw field's type.
template <int Ch, typename T>
constexpr auto CalibrateWhole(T raw) {
  constexpr Calibration cal = kChannelCalibration[Ch];
  if constexpr (cal.Integer == IntegerStep::Subtract) {
    return static_cast<std::int32_t>(raw - cal.IntegerOperand);
  } else if constexpr (cal.Integer == IntegerStep::Multiply) {
    return static_cast<std::int32_t>(raw * cal.IntegerOperand);
  } else {
    return raw;
  }
}

// Channel Ch's engineering value: the integer step, then the real chain.
template <int Ch, typename T>
constexpr auto Calibrate(T raw) {
  constexpr Calibration cal = kChannelCalibration[Ch];
  if constexpr (cal.RealCount == 0) {
    return CalibrateWhole<Ch>(raw);
  } else {
    auto v = static_cast<double>(CalibrateWhole<Ch>(raw));
    for (std::size_t i = 0; i < cal.RealCount; ++i) {
      const double k = cal.Real[i].Operand();
      switch (cal.Real[i].Op) {
        case RealOp::Add:
          v = v + k;
          break;
        case RealOp::Subtract:
          v = v - k;
          break;
        case RealOp::Multiply:
          v = v * k;
          break;
        case RealOp::Divide:
          v = v / k;
          break;
      }
    }
    return v;
  }
}

}  // namespace kw
