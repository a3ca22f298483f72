// Blocks and the statements that steer execution: if, while, repeat, break, return, case.
#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;

// Block routines: a group of param + 1 statements, one statement, nothing.
void exec_group(Engine& e);
void exec_single(Engine& e);
void exec_nothing(Engine& e);

std::span<const Rule> control_rules();  // Command category

// The routines of `if` and `while`, for the fusions that evaluate their conditions inline.
AnyRoutine if_routine();
AnyRoutine while_routine();
AnyRoutine repeat_routine();

}  // namespace velmo
