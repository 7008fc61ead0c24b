/*
 * Turns a channel's calibration into text. RealLiteral gives decimal literals that read back to
 * the same double, and OperatorText gives the symbol of a real step. InfixExpression starts from
 * the raw name and wraps it in one parenthesized layer per step: the integer step first, then the
 * real steps in array order.
 */
#include "calibration_text.h"

#include <array>
#include <charconv>

namespace kw::describe {

std::string RealLiteral(double value) {
  // With neither format nor precision, to_chars writes the shortest text that reads back as
  // exactly the same double, and that never needs all 32 characters.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  std::string literal(text.data(), end);
  // A whole value such as 7 comes out as "7" and becomes "7.0"; "1e+20" already has an exponent
  // and is left as it is.
  if (literal.find_first_of(".e") == std::string::npos) {
    literal += ".0";
  }
  return literal;
}

std::string_view OperatorText(RealOp op) {
  switch (op) {
    case RealOp::Add:
      return "+";
    case RealOp::Subtract:
      return "-";
    case RealOp::Multiply:
      return "*";
    case RealOp::Divide:
      return "/";
  }
  return "?";
}

std::string InfixExpression(const Calibration& calibration, std::string_view raw) {
  std::string expression(raw);
  switch (calibration.Integer) {
    case IntegerStep::None:
      break;
    case IntegerStep::Subtract:
      expression = "(" + expression + " - " + std::to_string(calibration.IntegerOperand) + ")";
      break;
    case IntegerStep::Multiply:
      expression = "(" + expression + " * " + std::to_string(calibration.IntegerOperand) + ")";
      break;
  }
  // Each step wraps the whole expression so far, so the nesting follows evaluation order: subtract
  // 320, then multiply by 3.3, gives "((raw - 320) * 3.3)".
  for (std::size_t i = 0; i < calibration.RealCount; ++i) {
    const RealStep& step = calibration.Real[i];
    std::string wider = "(";
    wider += expression;
    wider += ' ';
    wider += OperatorText(step.Op);
    wider += ' ';
    wider += RealLiteral(step.Operand());
    wider += ')';
    expression = std::move(wider);
  }
  return expression;
}

}  // namespace kw::describe
