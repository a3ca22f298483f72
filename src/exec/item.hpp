// The executable item and the routine table.
//
// An item names its routine by an index into one table of routine addresses, so that
// it keeps four 32-bit fields. The routine's type depends on the category its item
// was compiled for (a statement, a Number, a Logic value, a Text ...); whoever runs an
// item knows that category, as an operand's category is fixed by its compiler.
#pragma once
#include <cstdint>
#include <cstring>

namespace velmo {

struct Engine;
class Text;

struct ExecItem {
  uint32_t fn = 0;     // routine index
  int32_t param = 0;   // typed-list index, local offset, count, target item ...
  int32_t data = -1;   // list index, list ordinal, default ...; -1 when unused
  int32_t skip = 0;    // first item of a statement in a block: items to the block's end
};
static_assert(sizeof(ExecItem) == 16);

// A Number constant keeps its double in param (low half) and data (high half).
inline double item_number(const ExecItem& it) {
  double d;
  std::memcpy(&d, &it.param, 8);
  return d;
}
inline void set_item_number(ExecItem& it, double d) { std::memcpy(&it.param, &d, 8); }

// Routine types, one per category.
using CommandRoutine = void (*)(Engine&);
using NumberRoutine = double (*)(Engine&);
using LogicRoutine = bool (*)(Engine&);
using TextRoutine = void (*)(Engine&, Text& out);

using AnyRoutine = void (*)();

constexpr uint32_t kMaxRoutines = 4096;

// Routines with fixed indexes: operands this common are run inline by run_number
// instead of through the table.
enum FixedRoutine : uint32_t {
  kFnNumberConstant = 1,
  kFnNumberGlobal = 2,
  kFnNumberLocal = 3,
  kFnNumberPushCopy = 4,     // the pushes and pops of Number locals, run inline by calls
  kFnNumberPushOperand = 5,
  kFnNumberPop = 6,
  kFnSingleStatement = 7,    // blocks of one and of several statements, run inline by
  kFnGroup = 8,              // the statements that own them
  kFirstFreeRoutine = 9,
};

// Gives `r` a fixed index (before any other routine of that index is entered).
void fix_routine_index(AnyRoutine r, uint32_t index);
extern AnyRoutine g_routines[kMaxRoutines];

// The index of a routine, entering it into the table on first use (compile time only).
uint32_t routine_index(AnyRoutine r);
template <class F>
uint32_t routine_index(F f) {
  return routine_index(reinterpret_cast<AnyRoutine>(f));
}

}  // namespace velmo
