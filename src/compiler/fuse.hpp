// Fusing common item patterns into single routines after compilation. The item layout
// stays as compiled (every item keeps its place, so skips and jumps are untouched); only
// the routine of the pattern's first item changes, and it runs the whole pattern.
#pragma once
#include <cstdint>

#include "exec/item.hpp"

namespace velmo {

struct Engine;

// A two-operand arithmetic operator or comparison whose operands are both constants or
// simple Number variables reads them directly; a Number variable assigned from such an
// operator does the whole assignment at once; an `if` over such a comparison whose
// branches are single statements calls them itself; Number calls over such operands make
// their pushes in place (fuse_number_calls).
void fuse_items(Engine& e);

// The assignments to local Number variables that a Number function's body most often is
// (r = n, r = n * f(n - 1), r = f(n - 1) + f(n - 2) ...), which the function's call runs with
// a direct call (see DirectCalls): by routine index, the slot of each; 0 for other routines.
extern uint8_t g_local_assignment_slot[kMaxRoutines];
void run_local_assignment(Engine& e, uint8_t slot);

}  // namespace velmo
