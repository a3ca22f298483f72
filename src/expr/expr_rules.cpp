// The rule tables of the generic number, logic and text functions, and the compile
// functions of the elements that need their own.
#include <initializer_list>

#include "compiler/compiler.hpp"
#include "compiler/rule_builders.hpp"
#include "expr/logic_functions.hpp"
#include "expr/number_functions.hpp"
#include "expr/text_functions.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

// Shared by rows 98 and 117. The latter is one step in the run 113 to 120, where row n holds (n -
// 113) quarters of pi: for 117 that is 4 * pi/4 = pi.
constexpr double kPi = 3.141592653589793;

using C = Category;
using namespace rules;

// `num` (16): the element literal value, folded into a constant.
bool compile_literal(Engine& e, int32_t element, const Rule&) {
  // The value comes from the element, not from the table row, so the Rule argument goes unused.
  emit_number_constant(e, element_literal_value(e, e.program.program, element));
  return true;
}

// `text_const` (64): a Text list entry of its own that refers to the caption text,
// keeping its serial so that a language switch reaches it; the item reads the entry.
bool compile_text_const(Engine& e, int32_t element, const Rule&) {
  // The index of the new entry becomes the item's parameter, which expr::text_const reads back
  // through own_item at run time. Each call pushes an entry, so two elements with the same caption
  // do not share one.
  const int32_t caption = e.program.program.el[size_t(element)].caption;
  const int32_t entry = e.values.texts.push_copy(caption);
  emit(e, R(expr::text_const), entry);
  return true;
}

}  // namespace

// In an operators row the first routine runs an operand list and the second a single operand, as
// with subtract and negate; nullptr stands where no separate routine exists for one operand. The
// category names the operands, not the result: text_len takes C::text but returns a Number.
std::span<const Rule> number_function_rules() {
  using namespace expr;
  // Static because the returned span only points at the array; a plain local would be gone when
  // the caller reads it. It is set up on the first call.
  static const Rule rules[] = {
      custom(16, compile_literal),
      constant(17, 0), constant(18, 1), constant(19, 2), constant(20, 3), constant(21, 4),
      constant(22, 5), constant(23, 6), constant(24, 7), constant(25, 8), constant(26, 9),
      operators(39, R(add), nullptr, C::number),
      operators(40, R(subtract), R(negate), C::number),
      operators(41, R(multiply), nullptr, C::number),
      operators(42, R(divide), R(reciprocal), C::number),
      operators(89, R(modulo), nullptr, C::number),
      operators(111, R(power), nullptr, C::number),
      unary(90, R(sine)),
      unary(91, R(cosine)),
      unary(92, R(tangent)),
      unary(93, R(cotangent)),
      unary(94, R(arc_sine)),
      unary(95, R(arc_cosine)),
      unary(96, R(arc_tangent)),
      unary(97, R(arc_cotangent)),
      constant(98, kPi),
      unary(99, R(int_part)),
      unary(100, R(frac_part)),
      unary(101, R(absolute)),
      unary(102, R(square_root)),
      unary(103, R(factorial)),
      optional(104, R(random_scaled), R(random_plain)),
      constant(105, 2.718281828459045),
      unary(106, R(deg_to_rad)),
      unary(107, R(rad_to_deg)),
      unary(108, R(log_10)),
      unary(109, R(log_e)),
      unary(110, R(exponential)),
      constant(113, 0),
      constant(114, 0.7853981633974483),
      constant(115, 1.5707963267948966),
      constant(116, 2.356194490192345),
      constant(117, kPi),
      constant(118, 3.9269908169872414),
      constant(119, 4.71238898038469),
      constant(120, 5.497787143782138),
      unary(424, R(square)),
      constant(633, 6.283185307179586),
      constant(634, 0.03125),
      constant(635, -1),
      unary(683, R(increment)),
      unary(684, R(decrement)),
      operators(733, R(bit_and), nullptr, C::number),
      operators(734, R(bit_or), nullptr, C::number),
      operators(735, R(bit_xor), nullptr, C::number),
      unary(736, R(bit_not)),
      constant(737, 4294967295.0),
      unary(738, R(bit_rol)),
      unary(739, R(bit_ror)),
      none(743, R(code_page)),
      unary(284, R(text_len), C::text),
      unary(286, R(text_to_num), C::text),
      params(291, R(text_find), {{293, C::text, 0}, {292, C::text, 0}}),
      unary(296, R(char_code), C::text),
      unary(380, R(text_lines), C::text),
  };
  return rules;
}

// Both Number and Text comparisons belong here, since the result decides the table and the last
// argument only gives the operand category. The and, or and xor rows need no one-operand routine:
// with parameter 0 their list routines run one operand and return its value.
std::span<const Rule> logic_function_rules() {
  using namespace expr;
  static const Rule rules[] = {
      operators(29, R(num_equal), R(num_equal1), C::number),
      operators(30, R(num_unequal), R(num_unequal1), C::number),
      operators(31, R(num_ge), R(num_ge1), C::number),
      operators(32, R(num_le), R(num_le1), C::number),
      operators(33, R(num_gt), R(num_gt1), C::number),
      operators(34, R(num_lt), R(num_lt1), C::number),
      operators(35, R(logic_and), nullptr, C::logic),
      operators(36, R(logic_or), nullptr, C::logic),
      operators(37, R(logic_xor), nullptr, C::logic),
      unary(38, R(logic_not), C::logic),
      none(65, R(logic_true)),
      none(66, R(logic_false)),
      operators(239, R(text_equal), R(text_equal1), C::text),
      operators(288, R(text_greater), R(text_greater1), C::text),
  };
  return rules;
}

// These routines write into a Text slot instead of returning a value. The order inside a params
// row must match the order in which the routine runs its operands: text_mid runs two Numbers and
// then the Text, so row 281 lists 282, 283 and 292 in that order.
std::span<const Rule> text_function_rules() {
  using namespace expr;
  static const Rule rules[] = {
      custom(64, compile_text_const),
      operators(285, R(text_add), R(text_add1), C::text),
      unary(287, R(text_format)),
      params(277, R(text_left), {{278, C::number, 1}, {292, C::text, 0}}),
      params(279, R(text_from), {{280, C::number, 0}, {292, C::text, 0}}),
      params(281, R(text_mid), {{282, C::number, 0}, {283, C::number, 1}, {292, C::text, 0}}),
      params(381, R(text_line), {{382, C::number, 0}, {292, C::text, 0}}),
      unary(289, R(text_lower), C::text),
      unary(290, R(text_upper), C::text),
      unary(297, R(char_text)),
      unary(512, R(text_2digits)),
      unary(513, R(text_hex)),
      none(523, R(text_crlf)),
      none(717, R(text_empty)),
      none(718, R(text_empty)),
  };
  return rules;
}

}  // namespace velmo
