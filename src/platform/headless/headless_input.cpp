/*
 * Keeps the state of a simulated keyboard, pointer and joysticks, and turns key presses into
 * queued events. The state lives in the backend's HeadlessInput: scripted events and
 * headless_key() change it, and the operation tables let the platform read it. A script event is
 * delivered once its tick has come, and a key updates the held keys and toggles before its event
 * is queued. State queries therefore answer for the latest key delivered, even if its event has
 * not been taken yet.
 */
#include <algorithm>

#include "platform/headless/headless_platform.hpp"
#include "platform/keysyms.hpp"

namespace velmo {
namespace {

HeadlessBackend& of(void* self) { return *static_cast<HeadlessBackend*>(self); }

bool held(const HeadlessInput& in, uint32_t keysym) {
  return std::find(in.held.begin(), in.held.end(), keysym) != in.held.end();
}

// --- input operations ---

bool toggle_state(void* self, Toggle t) { return t < Toggle::count && of(self).input.toggles[size_t(t)]; }
// Sets the state directly, without a key event. Toggle::count is no toggle but the array size,
// hence the bound.
void set_toggle(void* self, Toggle t, bool on) {
  if (t < Toggle::count) of(self).input.toggles[size_t(t)] = on;
}
bool shift_down(void* self) { return headless_shift_held(of(self)); }
bool pointer_position(void* self, int& x, int& y) {
  x = of(self).input.pointer_x;
  y = of(self).input.pointer_y;
  return true;
}
// Shapes are numbered; nothing is drawn.
uintptr_t make_pointer(void* self, const PointerPlanes&) { return uintptr_t(++of(self).input.pointers_made); }
// Shape 0 stays free for the arrow, because make_pointer() counts up before it returns and so
// starts at 1.
void set_pointer(void* self, uintptr_t s) { of(self).input.pointer_shape = s; }
void free_pointer(void* self, uintptr_t) { ++of(self).input.pointers_freed; }

const InputOps kInput = {toggle_state, set_toggle, shift_down, pointer_position, make_pointer, set_pointer, free_pointer};

bool read_joystick(void* self, int n, JoystickRaw& out) {
  HeadlessInput& in = of(self).input;
  // Joysticks count from 0; for one that is not connected `out` is left unchanged.
  if (n < 0 || n >= kJoystickCount || !in.joystick_connected[n]) return false;
  out = in.joystick[n];
  return true;
}
const JoystickOps kJoysticks = {read_joystick, nullptr};

// Gives Toggle::count for a key that is no toggle; callers have to test for it before indexing.
Toggle toggle_of_keysym(uint32_t keysym) {
  switch (keysym) {
    case 0xFF7F: return Toggle::num_lock;
    case 0xFFE5: return Toggle::caps_lock;
    case 0xFF14: return Toggle::scroll_lock;
    case 0xFF63: case 0xFF9E: return Toggle::insert;
    default: return Toggle::count;
  }
}

}  // namespace

const InputOps* headless_input_ops() { return &kInput; }
const JoystickOps* headless_joystick_ops() { return &kJoysticks; }

bool headless_shift_held(const HeadlessBackend& h) { return held(h.input, 0xFFE1) || held(h.input, 0xFFE2); }

void headless_key(HeadlessBackend& h, uint32_t keysym, bool down) {
  HeadlessInput& in = h.input;
  // This comes first so that the key lookup, the held list and the event all use the same keysym.
  if (is_keypad_digit_keysym(keysym) && !in.toggles[size_t(Toggle::num_lock)]) keysym = keypad_without_num_lock(keysym);
  const KeyInfo* k = key_by_keysym(keysym);
  // A keysym without a key entry is dropped before any state changes.
  if (!k) return;
  const bool was_down = held(in, keysym);
  // Pressing a key that is already held acts as auto-repeat: it queues another key_down but
  // neither adds a second entry nor flips the toggle again.
  if (down && !was_down) {
    in.held.push_back(keysym);
    Toggle t = toggle_of_keysym(keysym);
    if (t != Toggle::count) in.toggles[size_t(t)] = !in.toggles[size_t(t)];
  }
  if (!down) in.held.erase(std::remove(in.held.begin(), in.held.end(), keysym), in.held.end());
  // Read after the held list is updated, so pressing Alt alone is already a system key, while
  // releasing the only Alt is not.
  const bool alt = held(in, 0xFFE9) || held(in, 0xFFE7);
  const bool ctrl = held(in, 0xFFE3) || held(in, 0xFFE4);
  int32_t flags = key_event_flags(*k);
  // A key with Alt held (and no Ctrl, which would make it AltGr) is a system key.
  if (alt && !ctrl) flags |= kKeySystem;
  if (k->vk == 121) flags |= kKeySystem;  // F10 is a system key of its own
  h.queue.push_back(input_event(down ? InputKind::key_down : InputKind::key_up, k->vk, flags, int32_t(keysym)));
}

bool deliver_due_script_event(HeadlessBackend& h, int64_t ticks) {
  HeadlessInput& in = h.input;
  // Only the next event is looked at, so the script has to be in tick order: an event for tick 9
  // holds back one for tick 3 behind it.
  if (in.script_next >= in.script.size() || in.script[in.script_next].tick > ticks) return false;
  // The index moves on before the delivery, so the event cannot be delivered twice. `ev` refers
  // into the script, which must not be resized meanwhile.
  const ScriptEvent& ev = in.script[in.script_next++];
  ev.kind->deliver(h, ev, ev.kind->context);
  return true;
}

}  // namespace velmo
