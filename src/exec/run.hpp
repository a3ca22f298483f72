// Running items: the only way an item runs is "run next": take the item at the exec
// pointer, advance the pointer, call its routine. Routines include this header.
#pragma once
#include "exec/executor.hpp"
#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"
#include "values/text.hpp"

namespace velmo {

// The item whose routine is running; valid on entry, before any operand runs.
inline const ExecItem& own_item(const Engine& e) { return e.exec.items[e.exec.pc - 1]; }

[[gnu::always_inline]] inline void run_command(Engine& e) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<CommandRoutine>(g_routines[it.fn])(e);
}
[[gnu::always_inline]] inline double run_number(Engine& e) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  switch (it.fn) {
    case kFnNumberConstant: return item_number(it);
    case kFnNumberGlobal: return e.values.numbers.element(it.param);
    case kFnNumberLocal: return e.values.numbers.element(e.values.numbers.length() - it.param);
    default: return reinterpret_cast<NumberRoutine>(g_routines[it.fn])(e);
  }
}
[[gnu::always_inline]] inline bool run_logic(Engine& e) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  return reinterpret_cast<LogicRoutine>(g_routines[it.fn])(e);
}
inline void run_text(Engine& e, Text& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<TextRoutine>(g_routines[it.fn])(e, out);
}

// Skips the statement or block whose first item is at the exec pointer.
inline void skip_here(Engine& e) { e.exec.pc += e.exec.items[e.exec.pc].skip; }

// Runs the block whose block item is at the exec pointer, as its routine would; blocks of
// statements are run here rather than through the routine table.
[[gnu::always_inline]] inline void run_block(Engine& e) {
  const ExecItem& it = e.exec.items[e.exec.pc];
  if (it.fn == kFnSingleStatement) {
    ++e.exec.pc;
    if (e.exec.stop.bits) skip_here(e);  // past the statement
    else run_command(e);
    return;
  }
  if (it.fn == kFnGroup) {
    const int32_t n = it.param;
    ++e.exec.pc;
    for (int32_t k = 0; k <= n; ++k) {
      if (e.exec.stop.bits) {
        skip_here(e);  // to the end of the block
        return;
      }
      run_command(e);
    }
    return;
  }
  run_command(e);
}

// A loop's memory of the display's refresh countdown, taken when the loop starts.
inline LoopRefresh loop_start(Engine& e) { return e.display ? loop_refresh_start(*e.display) : LoopRefresh{}; }

// The yield point after each pass of a loop: the frame loop looks at its queue every 50
// passes and keeps a busy loop's display fresh.
inline void loop_yield(Engine& e, LoopRefresh& r) {
  DisplayState* d = e.display;
  if (!d) return;
  // Most passes only count down; the frame loop's yield check does the rest.
  if (d->frame.yield_counter > 1 && d->frame.refresh_countdown == r.seen) {
    --d->frame.yield_counter;
    return;
  }
  yield_check(*d, r);
}

// One pass of a loop's body and the yield point after it; false when a stop flag ended
// the body (a break ends only this loop, so its flag is cleared here).
inline bool loop_pass(Engine& e, LoopRefresh& refresh) {
  run_block(e);
  if (e.exec.stop.bits) {
    e.exec.stop.bits &= ~kStopBreak;
    return false;
  }
  loop_yield(e, refresh);
  return true;
}

}  // namespace velmo
