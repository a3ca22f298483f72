// A few routines called by slot instead of through the routine table.
//
// In the browser an indirect call costs several times a compare and a direct call (the
// table's bounds and signature are checked, and the caller keeps less in registers), and
// the executor's hottest calls go to a handful of routines: the calls of a Number function
// inside its own arithmetic, the assignment that is its body, and the statements of a loop.
// Each item's routine keeps its index in the table; a slot table tells, by index, which of a
// family's routines it is.
#pragma once
#include <cstdint>
#include <type_traits>

#include "exec/item.hpp"

namespace velmo {

// Only the browser's engine gains from them: natively an indirect call that goes where it
// went the last time costs no more than the look-up, which then costs a few per cent.
#ifdef __EMSCRIPTEN__
inline constexpr bool kDirectCalls = true;
#else
inline constexpr bool kDirectCalls = false;
#endif

template <auto... Routines>
struct DirectCalls {
  static_assert(sizeof...(Routines) < 256, "a slot is one byte");

  // Enters the routines into the table and gives each its slot (1, 2, ...) in `slots`.
  static void enter(uint8_t* slots) {
    uint8_t k = 0;
    ((slots[routine_index(Routines)] = ++k), ...);
  }

  // Runs the routine of slot `s` (counted from 1) with a direct call.
  template <class Result, class... Args>
  [[gnu::always_inline]] static Result run(uint8_t s, Args&... args) {
    uint8_t k = 0;
    if constexpr (std::is_void_v<Result>) {
      (void)((++k == s && (Routines(args...), true)) || ...);
    } else {
      Result r{};
      (void)((++k == s && (r = Routines(args...), true)) || ...);
      return r;
    }
  }
};

// The family of the routines of several, in their order.
template <class... Families>
struct JoinedCalls;
template <auto... A>
struct JoinedCalls<DirectCalls<A...>> {
  using Type = DirectCalls<A...>;
};
template <auto... A, auto... B, class... Rest>
struct JoinedCalls<DirectCalls<A...>, DirectCalls<B...>, Rest...> : JoinedCalls<DirectCalls<A..., B...>, Rest...> {};

}  // namespace velmo
