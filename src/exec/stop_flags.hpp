// The executor's stop flags: while any is set, blocks stop running statements and loops
// stop iterating, so the flag unwinds execution until a routine that owns it clears it.
#pragma once
#include <cstdint>

namespace velmo {

inline constexpr uint32_t kStopQuit = 1;    // the main window was closed; never cleared
inline constexpr uint32_t kStopReturn = 2;  // return command; cleared by the call routine
inline constexpr uint32_t kStopBreak = 4;   // break command; cleared by loops and calls

struct StopFlags {
  uint32_t bits = 0;
};

inline bool any_stop(const StopFlags& f) { return f.bits != 0; }
inline bool quit_requested(const StopFlags& f) { return (f.bits & kStopQuit) != 0; }

}  // namespace velmo
