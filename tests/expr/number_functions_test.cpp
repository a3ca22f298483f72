/*
 * Runs number routines on small hand-built expressions and compares the results, mostly exactly,
 * with tables of expected values. Operators go through list(), which adds skips and may pick a
 * one-operand routine; functions with a fixed number of operands go through apply(). Either way
 * eval_number runs the array and checks that the pointer ends after the last item. The random
 * tests set the generator's state in the engine and predict its steps with lcg(), and the
 * factorial test fills the engine's table before it evaluates anything.
 */
#include "expr/number_functions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expr_test_util.hpp"

namespace velmo::test {
namespace {

using namespace velmo::expr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Same value, NaN equal to NaN, and the sign of zero and of infinities kept.
void expect_same(double got, double want, const char* what) {
  // NaN compares unequal to itself, so EXPECT_EQ would fail even when NaN is the right result.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": got " << got;
  } else {
    EXPECT_EQ(got, want) << what;
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign; only the sign bit can.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << what << ": sign of " << got;
  }
}

std::vector<Items> numbers(std::initializer_list<double> xs) {
  std::vector<Items> out;
  for (double x : xs) out.push_back(num(x));
  return out;
}

using NumberOperatorTest = ExprTest;

// Lists fold from the left: 100 / 5 / 2 is 20 / 2 = 10. The remainder takes the sign of the
// dividend, so -7 mod 3 is -1 and 7 mod -3 is 1. Bit operators round each operand, keep the low 32
// bits and return them unsigned: -1 becomes 4294967295, and 4294967296 becomes 0.
TEST_F(NumberOperatorTest, OperandListsLeftToRight) {
  const struct {
    const char* what;
    // Only minus and divide have a one-operand routine, giving -5 for 5 and 0.25 for 4. With
    // nullptr, list() keeps `fn`, which then handles the lone operand itself.
    AnyRoutine fn, fn1;
    std::initializer_list<double> operands;
    double want;
  } cases[] = {
      {"+ 1", R(add), nullptr, {1.5}, 1.5},
      {"+ 1 2 3", R(add), nullptr, {1, 2, 3}, 6},
      {"- 5", R(subtract), R(negate), {5}, -5},
      {"- 10 3 2", R(subtract), R(negate), {10, 3, 2}, 5},
      {"- 0", R(subtract), R(negate), {0}, -0.0},
      {"* 4", R(multiply), nullptr, {4}, 4},
      {"* 2 3 4", R(multiply), nullptr, {2, 3, 4}, 24},
      {"/ 4", R(divide), R(reciprocal), {4}, 0.25},
      {"/ 0", R(divide), R(reciprocal), {0}, kInf},
      {"/ 1 0", R(divide), R(reciprocal), {1, 0}, kInf},
      {"/ -1 0", R(divide), R(reciprocal), {-1, 0}, -kInf},
      {"/ 0 0", R(divide), R(reciprocal), {0, 0}, kNaN},
      {"/ 100 5 2", R(divide), R(reciprocal), {100, 5, 2}, 10},
      {"mod 7.5 2", R(modulo), nullptr, {7.5, 2}, 1.5},
      {"mod -7 3", R(modulo), nullptr, {-7, 3}, -1},
      {"mod 7 -3", R(modulo), nullptr, {7, -3}, 1},
      {"mod 7 0", R(modulo), nullptr, {7, 0}, kNaN},
      {"mod 7", R(modulo), nullptr, {7}, 7},
      {"mod 100 7 4", R(modulo), nullptr, {100, 7, 4}, 2},  // (100 mod 7) mod 4
      {"mod 1e20 3", R(modulo), nullptr, {1e20, 3}, 1},     // exact remainder
      {"power 2 10", R(power), nullptr, {2, 10}, 1024},
      {"power 2 3 2", R(power), nullptr, {2, 3, 2}, 64},  // (2^3)^2, not 2^(3^2)
      {"power 3", R(power), nullptr, {3}, 3},
      {"power 0 0", R(power), nullptr, {0, 0}, 1},
      {"power -8 1/3", R(power), nullptr, {-8, 1.0 / 3}, kNaN},
      {"bit_and -1 255", R(bit_and), nullptr, {-1, 255}, 255},
      {"bit_and -1", R(bit_and), nullptr, {-1}, 4294967295.0},
      {"bit_and 12 10 8", R(bit_and), nullptr, {12, 10, 8}, 8},
      {"bit_and 2.5 3", R(bit_and), nullptr, {2.5, 3}, 2},  // 2.5 rounds to 2
      {"bit_or 1 2 4", R(bit_or), nullptr, {1, 2, 4}, 7},
      {"bit_or -2147483648 1", R(bit_or), nullptr, {-2147483648.0, 1}, 2147483649.0},
      {"bit_xor 5 3", R(bit_xor), nullptr, {5, 3}, 6},
      {"bit_xor 4294967296 1", R(bit_xor), nullptr, {4294967296.0, 1}, 1},
      {"bit_xor 1e30 7", R(bit_xor), nullptr, {1e30, 7}, 7},  // outside 64 bits: 0
  };
  for (const auto& c : cases) expect_same(eval_number(e, list(c.fn, c.fn1, numbers(c.operands))), c.want, c.what);
}

// Unlike the logic operators, these never stop early. The nested sum must log 3 and 4 between its
// neighbours; the numeric result is of no interest here.
TEST_F(NumberOperatorTest, EveryOperandRunsInOrder) {
  const AnyRoutine fns[] = {R(add), R(subtract), R(multiply), R(divide), R(modulo), R(power),
                            R(bit_and), R(bit_or), R(bit_xor)};
  for (AnyRoutine fn : fns) {
    probe_log().clear();
    eval_number(e, list(fn, {probe(1), probe(2), list(R(add), {probe(3), probe(4)}), probe(5)}));
    EXPECT_EQ(probe_log(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  }
}

TEST_F(NumberOperatorTest, NestedOperatorsLeaveThePointerAfterThem) {
  // (10 - (2 * 3)) / (1 + 1) = 2
  const Items code = list(R(divide), {list(R(subtract), {num(10), list(R(multiply), {num(2), num(3)})}),
                                       list(R(add), {num(1), num(1)})});
  // The inner product ends at item 6, which is also where the subtraction ends and the sum begins.
  // A routine leaving the pointer elsewhere would make the division read the wrong second operand.
  EXPECT_EQ(eval_number(e, code), 2);
}

using NumberUnaryTest = ExprTest;

// The arc cotangent follows arctan(1 / x), so it lies between -pi/2 and pi/2 and jumps at zero
// with the sign of the zero. The integer part wraps to a signed 32-bit value: 3e9 - 4294967296 =
// -1294967296. The fraction is x minus that, hence 4294967296 for 3e9. Rotations move by one bit
// within 32 bits.
TEST_F(NumberUnaryTest, Functions) {
  const double pi = 3.141592653589793;
  const struct {
    const char* what;
    AnyRoutine fn;
    double x;
    // Compared without tolerance, so some rows spell out the arithmetic: -2.7 - (-2) is not
    // exactly the double nearest -0.7.
    double want;
  } cases[] = {
      {"sin", R(sine), pi / 2, 1},
      {"sin -0", R(sine), -0.0, -0.0},
      {"cos", R(cosine), 0, 1},
      {"tan", R(tangent), pi / 4, std::tan(pi / 4)},
      {"cotan", R(cotangent), pi / 4, 1 / std::tan(pi / 4)},
      {"cotan 0", R(cotangent), 0, kInf},
      {"arcsin", R(arc_sine), 1, pi / 2},
      {"arcsin 2", R(arc_sine), 2, kNaN},
      {"arccos", R(arc_cosine), -1, pi},
      {"arccos -1.5", R(arc_cosine), -1.5, kNaN},
      {"arctan", R(arc_tangent), 1, pi / 4},
      {"arccotan 0", R(arc_cotangent), 0, pi / 2},
      {"arccotan -0", R(arc_cotangent), -0.0, -pi / 2},
      {"arccotan 1", R(arc_cotangent), 1, pi / 4},
      {"arccotan -1", R(arc_cotangent), -1, -pi / 4},
      {"arccotan inf", R(arc_cotangent), kInf, 0},
      {"int_part -2.7", R(int_part), -2.7, -2},
      {"int_part 3e9", R(int_part), 3e9, -1294967296},
      {"int_part 2147483647.5", R(int_part), 2147483647.5, 2147483647},
      {"frac_part -2.7", R(frac_part), -2.7, -2.7 - (-2)},
      {"frac_part 3e9", R(frac_part), 3e9, 4294967296.0},  // the same 32-bit integer part
      {"frac_part 5.25", R(frac_part), 5.25, 0.25},
      {"abs", R(absolute), -3.5, 3.5},
      {"abs -0", R(absolute), -0.0, 0},
      {"sqrt", R(square_root), 2.25, 1.5},
      {"sqrt -1", R(square_root), -1, kNaN},
      {"deg_to_rad", R(deg_to_rad), 180, 180 * 0.017453292519943295},
      {"rad_to_deg", R(rad_to_deg), 1, 57.29577951308232},
      {"log10", R(log_10), 1000, 3},
      {"log10 0", R(log_10), 0, -kInf},
      {"log10 -1", R(log_10), -1, kNaN},
      {"ln e", R(log_e), 2.718281828459045, 1},
      {"ln 0", R(log_e), 0, -kInf},
      {"ln -1", R(log_e), -1, kNaN},
      {"exp", R(exponential), 0, 1},
      {"exp 1", R(exponential), 1, std::exp(1.0)},
      {"sqr", R(square), -3, 9},
      {"inc", R(increment), 1.5, 2.5},
      {"dec", R(decrement), 0, -1},
      {"bit_not 0", R(bit_not), 0, 4294967295.0},
      {"bit_not -1", R(bit_not), -1, 0},
      {"bit_not 255", R(bit_not), 255, 4294967040.0},
      {"bit_rol 2147483648", R(bit_rol), 2147483648.0, 1},
      {"bit_rol 3", R(bit_rol), 3, 6},
      {"bit_rol -1", R(bit_rol), -1, 4294967295.0},
      {"bit_ror 1", R(bit_ror), 1, 2147483648.0},
      {"bit_ror 6", R(bit_ror), 6, 3},
  };
  for (const auto& c : cases) expect_same(eval_number(e, apply(c.fn, {num(c.x)})), c.want, c.what);
}

// Entry 0 is 0, not the mathematical 1. 170! is the largest factorial a double can hold, so entry
// 171 overflows to infinity.
TEST(FactorialTable, Entries) {
  double t[172];
  build_factorial_table(t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 1);
  EXPECT_EQ(t[5], 120);
  EXPECT_EQ(t[20], 2432902008176640000.0);
  EXPECT_TRUE(std::isfinite(t[170]));
  EXPECT_EQ(t[171], kInf);
  double product = 1;
  // From some point the products no longer fit a double exactly and are rounded, so the exact
  // match below depends on multiplying in this rising order.
  for (int k = 2; k <= 170; ++k) product *= k;
  EXPECT_EQ(t[170], product);
}

// The operand is rounded with ties to even: 2.5 gives 2! = 2 and 3.5 gives 4! = 24. A negative
// operand takes the factorial of its magnitude, negated when odd, so -3 gives -6 and -4 gives 24.
// Below -170 the result is minus infinity whether odd or even.
TEST_F(NumberUnaryTest, Factorial) {
  // Must come before `cases`, whose rows read entries 169 and 170 as expected values while the
  // array is being initialized.
  build_factorial_table(e.factorial);
  const struct {
    double x, want;
  } cases[] = {
      {0, 0}, {1, 1}, {2.5, 2}, {3.5, 24}, {0.4, 0}, {-0.4, 0}, {5, 120}, {170, e.factorial[170]},
      {171, kInf}, {200, kInf}, {1e300, kInf}, {kInf, kInf},
      {-1, -1}, {-2, 2}, {-3, -6}, {-4, 24}, {-2.5, 2}, {-170, e.factorial[170]}, {-169, -e.factorial[169]},
      {-171, -kInf}, {-172, -kInf}, {-kInf, -kInf}, {kNaN, kNaN},
  };
  for (const auto& c : cases) expect_same(eval_number(e, apply(R(factorial), {num(c.x)})), c.want, "factorial");
}

using RandomTest = ExprTest;

// One step of the generator, computed apart from the engine: the product is taken in 64 bits and
// cut to 32, so a state of 1 gives 214013 + 2531011 = 2745024.
uint32_t lcg(uint32_t s) { return uint32_t((uint64_t{s} * 214013u + 2531011u) & 0xFFFFFFFFu); }

TEST_F(RandomTest, PlainAndScaled) {
  e.rt.random.state = 12345;
  const uint32_t s1 = lcg(12345), s2 = lcg(s1);
  // The value comes from the state after the step, divided by 2^32. Dividing by a power of two is
  // exact here, so equality can be demanded.
  EXPECT_EQ(eval_number(e, apply(R(random_plain), {})), s1 / 4294967296.0);
  EXPECT_EQ(e.rt.random.state, s1);
  EXPECT_EQ(eval_number(e, apply(R(random_scaled), {num(10)})), s2 / 4294967296.0 * 10);
  EXPECT_EQ(e.rt.random.state, s2);
}

// The operand returns the state it sees, 777. Had the generator stepped first, the factor would be
// lcg(777) instead.
TEST_F(RandomTest, OperandRunsBeforeTheGeneratorAdvances) {
  e.rt.random.state = 777;
  // The operand sees the state before this random's own step.
  EXPECT_EQ(eval_number(e, apply(R(random_scaled), {Items{item(R(seed_probe))}})), lcg(777) / 4294967296.0 * 777);
}

TEST_F(RandomTest, ScaledStaysInRange) {
  // The highest state wraps at once to 2316998, which gives a value near 0.0054, so the walk
  // starts close to the lower bound.
  e.rt.random.state = 0xFFFFFFFFu;
  for (int k = 0; k < 2000; ++k) {
    const double r = eval_number(e, apply(R(random_scaled), {num(10)}));
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 10);
  }
}

TEST_F(RandomTest, SameSeedSameSequence) {
  auto holder = std::make_unique<Engine>();
  Engine& other = *holder;
  e.rt.random.state = random_seed(12, 34, 567, 8);
  other.rt.random.state = random_seed(12, 34, 567, 8);
  const Items code = apply(R(random_plain), {});
  // Each engine advances only its own state, so the two stay in step, and both can read the same
  // item array.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(eval_number(e, code), eval_number(other, code));
}

using TextOperandTest = ExprTest;

// Length counts zero bytes, while the line count stops at one. A closing line break does not open
// another line: "a\r\n" is 1 and "a\r\nb" is 2.
TEST_F(TextOperandTest, LengthNumberCodeLines) {
  using namespace std::string_view_literals;
  const struct {
    AnyRoutine fn;
    std::string_view text;
    double want;
  } cases[] = {
      {R(text_len), "", 0},
      {R(text_len), "hello", 5},
      {R(text_len), "a\0b"sv, 3},
      {R(text_to_num), " 12abc", 12},
      {R(text_to_num), "-$FF", 255},
      {R(text_to_num), "1,5", 1.5},
      {R(text_to_num), "", 0},
      {R(char_code), "A", 65},
      {R(char_code), "\xE9x", 233},  // unsigned byte
      {R(char_code), "", 0},
      {R(text_lines), "", 0},
      {R(text_lines), "a", 1},
      {R(text_lines), "a\r\n", 1},
      {R(text_lines), "a\r\nb", 2},
      {R(text_lines), "\r\n\r\n", 2},
      {R(text_lines), "a\r\nb\0\r\nc"sv, 2},  // the scan stops at the zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(eval_number(e, apply(c.fn, {text(e, c.text)})), c.want) << c.text;
}

// Positions count from 0 and -1 means not found. An empty needle is found at 0, even in an empty
// text.
TEST_F(TextOperandTest, Find) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view needle, searched;
    double want;
  } cases[] = {
      {"lo", "hello", 3}, {"", "hello", 0}, {"", "", 0}, {"x", "hello", -1}, {"l", "hello", 2},
      {"hello!", "hello", -1}, {"b", "a\0b"sv, -1},  // a one-byte needle stops at the zero byte
      {"\0b"sv, "a\0b"sv, 1},                          // a longer one does not
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval_number(e, apply(R(text_find), {text(e, c.needle), text(e, c.searched)})), c.want)
        << c.needle << " in " << c.searched;
  }
}

TEST_F(TextOperandTest, FindRunsTheNeedleFirst) {
  int32_t needle = 0, searched = 0;
  // A braced list is evaluated left to right, so `needle` is pushed and set before `searched`.
  const Items code = apply(R(text_find), {probe_text_item(e, "lo", needle), probe_text_item(e, "hello", searched)});
  EXPECT_EQ(eval_number(e, code), 3);
  EXPECT_EQ(probe_log(), (std::vector<int32_t>{needle, searched}));
}

// The page is read when the item runs, so the same expression follows a change of language.
TEST_F(NumberUnaryTest, CodePageIsTheCurrentLanguagesOne) {
  e.rt.language.code_page = 1250;
  EXPECT_EQ(eval_number(e, apply(R(code_page), {})), 1250);
  e.rt.language.code_page = 1252;
  EXPECT_EQ(eval_number(e, apply(R(code_page), {})), 1252);
}

}  // namespace
}  // namespace velmo::test
