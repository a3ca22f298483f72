// Blocks and the statements that steer execution: if, while, repeat, break, return, case.
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;
struct LoopRefresh;

// Block routines: a group of param + 1 statements, one statement, nothing.
void exec_group(Engine& e);
void exec_single(Engine& e);
void exec_nothing(Engine& e);

std::span<const Rule> control_rules();  // Command category

// The routines of `if` and `while`, for the fusions that evaluate their conditions inline.
AnyRoutine if_routine();
AnyRoutine while_routine();
AnyRoutine repeat_routine();

// A while through its items from its condition at the exec pointer, and the passes left of a
// repeat from its body at the exec pointer: each ends past its loop, or where a stop flag
// ended a pass. They run the passes in calls of at most e.exec.loop_entry_passes passes.
void run_while(Engine& e, LoopRefresh& refresh);
void run_repeat(Engine& e, int64_t left, LoopRefresh& refresh);

}  // namespace velmo
