/*
 * Launches the compiled program from its main start item.
 */
#include "exec/executor.hpp"

#include "exec/run.hpp"

namespace velmo {

void run_main(Engine& e) {
  const auto& items = e.compiler.items;
  if (items.empty()) return;
  e.exec.items = items.data();
  int32_t start = e.compiler.main_start;
  // Already one past the start item, because own_item reads pc - 1.
  e.exec.pc = start + 1;
  reinterpret_cast<CommandRoutine>(g_routines[items[size_t(start)].fn])(e);
}

}  // namespace velmo
