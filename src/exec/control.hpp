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

// Calls PASSES (a routine running a bounded number of a loop's passes) until it answers
// other than MORE, and gives that answer. The first call and the later ones are two call
// sites, so that the web build's optimiser, which merges a routine called from one place into
// its caller, keeps the passes a routine of their own: a browser's engine optimises a
// function only when it is entered again.
template <class Passes, class Answer>
inline Answer call_passes(Passes passes, Answer more) {
  Answer answer = passes();
  if (answer == more) {
    while ((answer = passes()) == more) {
    }
  }
  return answer;
}

}  // namespace velmo
