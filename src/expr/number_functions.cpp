/*
 * Evaluates number expressions by recursion: a routine runs its operands through run_number or
 * run_text, which may lead into further routines, and returns the result as a double. The operand
 * list routines take the count of further operands from their own item before running the first,
 * then fold from left to right. An operand can have effects, such as advancing the random
 * generator, so it is run just once and kept in a local where its value is needed twice.
 * Out-of-range arithmetic is not reported but carried on as infinity or NaN.
 */
#include "expr/number_functions.hpp"

#include <cmath>
#include <limits>

#include "exec/run.hpp"
#include "expr/conversions.hpp"
#include "runtime/random.hpp"
#include "values/number_format.hpp"
#include "values/text.hpp"

namespace velmo {

// The caller provides room for 172 doubles. Entry 1 is set by hand because deriving it from entry
// 0 would make the whole table 0. The loop must ascend, as each entry uses the one before: entry 5
// is 5 * 24 = 120.
void build_factorial_table(double* table172) {
  table172[0] = 0.0;  // the language's 0! is 0
  table172[1] = 1.0;
  for (int k = 2; k < 172; ++k) table172[k] = k * table172[k - 1];
}

namespace expr {
namespace {

// Operands that follow the first one.
inline int32_t more_operands(const Engine& e) { return own_item(e).param; }

}  // namespace

// ---- operators ----

double add(Engine& e) {
  int32_t n = more_operands(e);
  double r = run_number(e);
  for (; n > 0; --n) r += run_number(e);
  return r;
}

double subtract(Engine& e) {
  int32_t n = more_operands(e);
  double r = run_number(e);
  // Folds from the left: 10, 3, 2 gives 10 - 3 = 7, then 7 - 2 = 5.
  for (; n > 0; --n) r -= run_number(e);
  return r;
}

// Flips the sign instead of subtracting from 0, so an operand of 0 gives -0.
double negate(Engine& e) { return -run_number(e); }

double multiply(Engine& e) {
  int32_t n = more_operands(e);
  double r = run_number(e);
  for (; n > 0; --n) r *= run_number(e);
  return r;
}

double divide(Engine& e) {
  int32_t n = more_operands(e);
  double r = run_number(e);
  // A divisor of 0 has no special case: 5 / 0 becomes infinity, 0 / 0 becomes NaN, and the
  // remaining operands still run.
  for (; n > 0; --n) r /= run_number(e);
  return r;
}

double reciprocal(Engine& e) { return 1.0 / run_number(e); }

// The exact remainder of the truncated division: the sign of the dividend, NaN for a
// divisor of 0.
double modulo(Engine& e) {
  int32_t n = more_operands(e);
  double r = run_number(e);
  for (; n > 0; --n) r = std::fmod(r, run_number(e));
  return r;
}

double power(Engine& e) {
  int32_t n = more_operands(e);
  double r = run_number(e);
  // Groups from the left, unlike written mathematics: 2, 3, 2 gives 8 and then 64, not 2 to the
  // 9th.
  for (; n > 0; --n) r = std::pow(r, run_number(e));
  return r;
}

double bit_and(Engine& e) {
  int32_t n = more_operands(e);
  // The bits are combined as unsigned 32-bit values, so a result with the top bit set comes back
  // as 2147483648 or more, not as a negative Number.
  uint32_t r = to_integer_mod32(run_number(e));
  for (; n > 0; --n) r &= to_integer_mod32(run_number(e));
  return r;
}

double bit_or(Engine& e) {
  int32_t n = more_operands(e);
  uint32_t r = to_integer_mod32(run_number(e));
  for (; n > 0; --n) r |= to_integer_mod32(run_number(e));
  return r;
}

double bit_xor(Engine& e) {
  int32_t n = more_operands(e);
  uint32_t r = to_integer_mod32(run_number(e));
  for (; n > 0; --n) r ^= to_integer_mod32(run_number(e));
  return r;
}

// ---- unary functions ----

double sine(Engine& e) { return std::sin(run_number(e)); }
double cosine(Engine& e) { return std::cos(run_number(e)); }
double tangent(Engine& e) { return std::tan(run_number(e)); }
double cotangent(Engine& e) { return 1.0 / std::tan(run_number(e)); }
double arc_sine(Engine& e) { return std::asin(run_number(e)); }
double arc_cosine(Engine& e) { return std::acos(run_number(e)); }
double arc_tangent(Engine& e) { return std::atan(run_number(e)); }
// atan(1/x): 0 gives pi/2 and -0 gives -pi/2 through the signed infinities.
double arc_cotangent(Engine& e) { return std::atan(1.0 / run_number(e)); }
double int_part(Engine& e) { return truncate_wrap32(run_number(e)); }
double frac_part(Engine& e) {
  const double x = run_number(e);
  // Subtracts exactly what int_part returns for the same operand; both must keep using the same
  // conversion for the two parts to match.
  return x - truncate_wrap32(x);
}
double absolute(Engine& e) { return std::fabs(run_number(e)); }
double square_root(Engine& e) { return std::sqrt(run_number(e)); }

// Negative n takes the factorial of its size, with a minus sign when odd: -5 gives -120, -4 gives
// 24. Above 171 the result is infinity, from -171 downwards it is -infinity.
double factorial_of(const double* table172, double n) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (n >= 0.0) return n <= 171.0 ? table172[static_cast<int>(n)] : kInf;
  if (n < 0.0) {
    const double m = -n;
    // This test must precede the cast, since converting a huge or infinite double to int is
    // undefined and the index has to stay inside the table.
    if (m >= 171.0) return -kInf;
    const int k = static_cast<int>(m);
    return (k & 1) ? -table172[k] : table172[k];
  }
  return n;  // NaN
}

// Rounds first because factorial_of cuts its argument down to a table index.
double factorial(Engine& e) { return factorial_of(e.factorial, round_half_even(run_number(e))); }

double deg_to_rad(Engine& e) { return run_number(e) * 0.017453292519943295; }
double rad_to_deg(Engine& e) { return run_number(e) * 57.29577951308232; }
double log_10(Engine& e) { return std::log10(run_number(e)); }
double log_e(Engine& e) { return std::log(run_number(e)); }
double exponential(Engine& e) { return std::exp(run_number(e)); }
double square(Engine& e) {
  const double x = run_number(e);
  return x * x;
}
double increment(Engine& e) { return run_number(e) + 1.0; }
double decrement(Engine& e) { return run_number(e) - 1.0; }

double bit_not(Engine& e) { return static_cast<uint32_t>(~to_integer_mod32(run_number(e))); }
double bit_rol(Engine& e) {
  const uint32_t v = to_integer_mod32(run_number(e));
  // The bit pushed out at the top returns at the bottom: 2147483648 gives 1.
  return static_cast<uint32_t>((v << 1) | (v >> 31));
}
double bit_ror(Engine& e) {
  const uint32_t v = to_integer_mod32(run_number(e));
  return static_cast<uint32_t>((v >> 1) | (v << 31));
}

// ---- random ----

double random_scaled(Engine& e) {
  const double x = run_number(e);  // the operand runs before the generator advances
  return random_step(e.rt.random) * x;
}

// Draws from the same generator state as random_scaled, so calls to either one advance a single
// shared sequence.
double random_plain(Engine& e) { return random_step(e.rt.random); }

// ---- queries ----

double code_page(Engine& e) { return e.rt.language.code_page; }

// ---- Text operands ----

double text_len(Engine& e) {
  Text t;
  run_text(e, t);
  return t.length();
}

double text_to_num(Engine& e) {
  Text t;
  run_text(e, t);
  return text_to_number(t);
}

double text_find(Engine& e) {
  Text needle;
  Text searched;
  // The run order follows the operand order of rule 291: first the text to look for, then the one
  // to search.
  run_text(e, needle);
  run_text(e, searched);
  return searched.find(needle);
}

double char_code(Engine& e) {
  Text t;
  run_text(e, t);
  return t.byte_at(0);
}

double text_lines(Engine& e) {
  Text t;
  run_text(e, t);
  return t.line_count();
}

}  // namespace expr
}  // namespace velmo
