// The executor: one exec pointer over the item array, three stop flags, and the
// run-next discipline through which every item runs. Each routine runs its own operands
// by running the items that follow it.
#pragma once
#include <cstdint>

#include "exec/item.hpp"
#include "exec/stop_flags.hpp"

namespace velmo {

struct ExecState {
  const ExecItem* items = nullptr;  // the finished item array
  int32_t pc = 0;                   // the exec pointer
  StopFlags stop;                   // kStop* bits
  int32_t recursion_budget = 200;
  // A loop's routine runs at most about this many passes in one call of its inner routine,
  // then calls it again: a browser's engine optimises a function only when it is entered
  // again, so a loop that ran a whole program in one call would stay in its baseline code.
  int32_t loop_entry_passes = 4096;
};

// Starts the program: runs the main function's call item (after compile_all).
void run_main(Engine& e);

}  // namespace velmo
