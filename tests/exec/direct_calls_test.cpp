/*
 * Checks calls made through small slot numbers: entering a family stores each routine's position,
 * counted from 1, under its routine index, and running a position calls that routine on the
 * argument.
 */
#include "exec/direct_calls.hpp"

#include <gtest/gtest.h>

namespace velmo {
namespace {

int g_ran = 0;
void first(int& n) { g_ran = 1, n += 10; }
void second(int& n) { g_ran = 2, n += 20; }
void third(int& n) { g_ran = 3, n += 30; }
double half(double& x) { return x / 2; }
double twice(double& x) { return x * 2; }
void outsider(int&) {}

using Three = DirectCalls<first, second, third>;

TEST(DirectCalls, EachSlotRunsItsOwnRoutine) {
  // Static storage starts zeroed, and the last check needs that: 0 means the routine is not in the
  // family.
  static uint8_t slots[kMaxRoutines];
  Three::enter(slots);
  const AnyRoutine routines[] = {reinterpret_cast<AnyRoutine>(first), reinterpret_cast<AnyRoutine>(second),
                                 reinterpret_cast<AnyRoutine>(third)};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint32_t index = routine_index(routines[k]);
    ASSERT_EQ(g_routines[index], routines[k]);  // entered into the table too
    ASSERT_EQ(slots[index], k + 1);
    int n = 0;
    Three::run<void>(slots[index], n);
    EXPECT_EQ(g_ran, k + 1);
    EXPECT_EQ(n, 10 * (k + 1));
  }
  EXPECT_EQ(slots[routine_index(reinterpret_cast<AnyRoutine>(outsider))], 0);  // not of the family
}

TEST(DirectCalls, JoinedFamiliesKeepTheirOrderAndResults) {
  using Joined = JoinedCalls<DirectCalls<half>, DirectCalls<twice>>::Type;
  double x = 3;
  // Numbering runs on across the join, so twice, alone in its own family, is 2 here. Neither
  // routine changes x, so both see 3.
  EXPECT_EQ(Joined::run<double>(1, x), 1.5);
  EXPECT_EQ(Joined::run<double>(2, x), 6.0);
}

}  // namespace
}  // namespace velmo
