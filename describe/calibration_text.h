#pragma once
// A channel's calibration (channel_calibration.h) written out for another
// tool, in the order the decoder evaluates it, so that a tool computing in
// IEEE double gets the decoder's bits.

#include <string>
#include <string_view>

#include "channel_calibration.h"

namespace kw::describe {

// The shortest decimal text that reads back as exactly `value`, always with
// a point or an exponent, so that a language that divides integers whole
// ("7 / 100" = 0) takes it as a real number.
std::string RealLiteral(double value);

// "+", "-", "*", "/".
std::string_view OperatorText(RealOp op);

// The engineering value as an infix expression over `raw`, every step in
// its own parentheses: "((((raw - 320) * 3.3) / 1023.0) * 1000.0)".
std::string InfixExpression(const Calibration& calibration, std::string_view raw);

}  // namespace kw::describe
