// Input of the headless backend: what the input script has done so far (keys held,
// toggles, pointer, joysticks) and the platform operations that report it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/headless/input_script.hpp"
#include "platform/input.hpp"

namespace velmo {

struct HeadlessInput {
  std::vector<ScriptEvent> script;
  size_t script_next = 0;
  std::vector<uint32_t> held;  // keysyms of the keys down
  bool toggles[size_t(Toggle::count)] = {};
  int pointer_x = 0, pointer_y = 0;
  int32_t buttons = 0;  // kButtonLeft | kButtonRight
  bool joystick_connected[kJoystickCount] = {};
  JoystickRaw joystick[kJoystickCount];
  uintptr_t pointer_shape = 0;  // the shape shown; 0 the arrow
  int64_t pointers_made = 0, pointers_freed = 0;
};

const InputOps* headless_input_ops();
const JoystickOps* headless_joystick_ops();

// Delivers the script's events whose tick has come, one at a time while nothing else is
// queued, so that their order is kept. `ticks` is the number of ticks taken.
bool deliver_due_script_event(HeadlessBackend& h, int64_t ticks);

// Presses or releases a key by keysym as a keyboard would: a keypad digit follows the
// Num Lock state, a toggle key flips its toggle, Alt (without Ctrl) makes system keys.
void headless_key(HeadlessBackend& h, uint32_t keysym, bool down);
bool headless_shift_held(const HeadlessBackend& h);

}  // namespace velmo
