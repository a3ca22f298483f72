#pragma once
#include <cstdint>

namespace velmo {

// Bits of the executor's stop word. While any is set, blocks stop running statements
// and loops stop iterating, until a routine clears it.
constexpr uint32_t kStopQuit = 1;    // the main window was closed: unwinds everything
constexpr uint32_t kStopReturn = 2;  // return command; cleared by the call routines
constexpr uint32_t kStopBreak = 4;   // break command; cleared by loops and calls

}  // namespace velmo
