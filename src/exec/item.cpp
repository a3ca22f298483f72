#include "exec/item.hpp"

#include <unordered_map>

namespace velmo {

AnyRoutine g_routines[kMaxRoutines];

uint32_t routine_index(AnyRoutine r) {
  static std::unordered_map<AnyRoutine, uint32_t> index;
  static uint32_t count = 1;  // index 0 stays empty: an item that was never set fails loudly
  auto it = index.find(r);
  if (it != index.end()) return it->second;
  if (count >= kMaxRoutines) __builtin_trap();  // a build with more routines than the table
  g_routines[count] = r;
  index.emplace(r, count);
  return count++;
}

}  // namespace velmo
