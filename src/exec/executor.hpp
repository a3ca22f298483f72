// The executor: one exec pointer over the item array, three stop flags, and the
// run-next discipline through which every item runs. Each routine runs its own operands
// by running the items that follow it.
#pragma once
#include <cstdint>

#include "exec/item.hpp"
#include "exec/stop_flags.hpp"

namespace velmo {

// What the executor needs from the frame loop; null hooks do nothing (a run without
// a window).
struct ExecHooks {
  // Loop yield point, called when the yield counter runs out (every 50 passes).
  void (*yield)(Engine&) = nullptr;
  // The refresh countdown of the display, read by loops at their yield points.
  int32_t (*refresh_countdown)(Engine&) = nullptr;
  // Forces a display update (a busy loop that saw the countdown change again).
  void (*force_display_update)(Engine&) = nullptr;
};

struct ExecState {
  const ExecItem* items = nullptr;  // the finished item array
  int32_t pc = 0;                   // the exec pointer
  uint32_t stop = 0;                // kStop* bits
  int32_t yield_counter = 50;
  int32_t recursion_budget = 200;
  ExecHooks hooks;
};

// Starts the program: runs the main function's call item (after compile_all).
void run_main(Engine& e);

}  // namespace velmo
