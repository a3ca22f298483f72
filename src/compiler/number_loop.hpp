// Number loops: a `while` whose condition compares two arithmetic expressions, or a `repeat`
// whose count is one, and whose body holds only assignments of arithmetic expressions to plain Number variables runs
// as a short list of steps (dst = a op b) over pointers to the variables, resolved when
// the loop starts, instead of through its items. Such a body cannot push, pop, yield, call
// or set a stop flag, so the variables stay where they were found, the yield counter can
// be kept in a register between yield points, and the stop flags (which a signal may still
// set) are read before each statement as the block would read them. The items stay as
// compiled (and fused): the loop runs through them when a variable is out of range.
#pragma once
#include <cstdint>
#include <vector>

namespace velmo {

struct Engine;
struct ExecItem;

enum class LoopOperand : uint8_t { constant, global, local, temp };

struct LoopRef {
  LoopOperand kind = LoopOperand::constant;
  int32_t index = 0;  // a constant's or temporary's index, a global's index, a local's offset
};

// A step's code. The steps keep the value being computed in one accumulator (x), so that
// a statement's intermediate results stay in a register: the arithmetic steps are
// kLoopArithmetic + form * 4 + operator (add, subtract, multiply, divide), the tests of the
// condition kLoopTest + test form * 6 + comparison (=, <>, >=, <=, >, <).
enum LoopForm : uint8_t {
  kFormAB, kFormXB, kFormAX,           // x = a op b, x = x op b, x = a op x
  kFormStoreAB, kFormStoreXB, kFormStoreAX,  // the same into dst (a statement's last step)
  kLoopForms,
};
enum LoopCode : uint8_t {
  kLoopArithmetic = 0,
  kLoopTest = kLoopArithmetic + kLoopForms * 4,  // forms AB, XB, AX only; ends the loop when false
  kLoopMove = kLoopTest + 3 * 6,  // dst = a
  kLoopStore,                     // dst = x (a temporary kept while the other operand is computed)
  kLoopStop,                      // before each statement: ends the loop on a stop flag
  kLoopPass,                      // the end of a pass: stop flags, the yield point
  kLoopCount,                     // a repeat's first step: ends the loop after its count of passes
  kLoopCodes,
};

struct LoopStep {
  uint8_t code = kLoopMove;
  LoopRef a, b, dst;
};

struct NumberLoop {
  std::vector<LoopStep> steps;
  std::vector<double> constants;
  int32_t body = 0;  // the body block, counted from the condition or count
  int32_t end = 0;   // the loop statement's end, counted from the same
  bool repeat = false;
};

// The most steps, temporaries and constants a Number loop is made with.
inline constexpr int32_t kLoopMaxSteps = 64, kLoopMaxTemps = 16, kLoopMaxConstants = 32;

// Makes the `while` and `repeat` items whose loops qualify run as Number loops (before the other fusions,
// which then fuse the items the loop falls back to).
void fuse_number_loops(Engine& e);

}  // namespace velmo
