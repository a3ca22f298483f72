#include "exec/item.hpp"

#include <unordered_map>

namespace velmo {

AnyRoutine g_routines[kMaxRoutines];

namespace {

std::unordered_map<AnyRoutine, uint32_t>& index_map() {
  static std::unordered_map<AnyRoutine, uint32_t> index;
  return index;
}

}  // namespace

void fix_routine_index(AnyRoutine r, uint32_t fixed) {
  g_routines[fixed] = r;
  index_map()[r] = fixed;
}

uint32_t routine_index(AnyRoutine r) {
  auto& index = index_map();
  // Index 0 stays empty, and the fixed indexes are kept for their routines.
  static uint32_t count = kFirstFreeRoutine;
  auto it = index.find(r);
  if (it != index.end()) return it->second;
  if (count >= kMaxRoutines) __builtin_trap();  // a build with more routines than the table
  g_routines[count] = r;
  index.emplace(r, count);
  return count++;
}

}  // namespace velmo
