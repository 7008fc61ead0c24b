#pragma once
// One channel's value in a record, kept with the kind the decoder gave it.

#include <cstdint>
#include <variant>

namespace kw {

enum class ValueKind : std::uint8_t {
  Empty = 0,   // never written
  Byte = 1,    // unsigned 8-bit
  Int32 = 2,   // signed 32-bit
  UInt32 = 3,  // unsigned 32-bit: the beacon's two 32-bit counters
  Double = 4,  // IEEE 754 double
};

// The alternatives are listed in the order of ValueKind, so index() is the kind.
using ChannelValue = std::variant<std::monostate, std::uint8_t, std::int32_t, std::uint32_t, double>;

inline ValueKind KindOf(const ChannelValue& value) { return static_cast<ValueKind>(value.index()); }

// The value as a number; an empty value gives 0.
inline double AsDouble(const ChannelValue& value) {
  return std::visit(
      [](auto v) -> double {
        if constexpr (std::is_same_v<decltype(v), std::monostate>) {
          return 0.0;
        } else {
          return static_cast<double>(v);
        }
      },
      value);
}

}  // namespace kw
