// Keyboard, pointer and joystick as the platform delivers them. Key events carry Windows
// virtual-key codes with their set-1 scan code and extended flag (the keysym table of
// platform/keysyms.hpp makes them from X keysyms), so that the input subsystem's remapping
// sees what it expects. Events travel as PlatformEvent{EventKind::input, kind, ...}.
#pragma once
#include <cstdint>

#include "platform/events.hpp"
#include "platform/joystick.hpp"

namespace velmo {

enum class InputKind : int32_t {
  none,
  key_down,        // b = virtual-key code, c = key flags, d = X keysym (for recording)
  key_up,          // as key_down
  character,       // b = Unicode code point
  pointer,         // b, c = client position (device pixels), d = held buttons
  button_down,     // b, c = position, d = button | held buttons << 8
  button_up,       // as button_down
  button_double,   // the second press of a double click; as button_down
  nc_button_down,  // a press on the window frame; d = button
  nc_button_up,
  focus_in,        // the main window got the keyboard focus
  focus_out,
};

// Key flags (c of a key event).
inline constexpr int32_t kKeyScanMask = 0xFF;     // set-1 scan code
inline constexpr int32_t kKeyExtended = 0x100;    // an extended key (E0 prefix)
inline constexpr int32_t kKeySystem = 0x200;      // Alt held, Ctrl not: a system key

// Buttons (d of pointer events).
inline constexpr int32_t kButtonLeft = 1;
inline constexpr int32_t kButtonRight = 2;

inline PlatformEvent input_event(InputKind k, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  return PlatformEvent{EventKind::input, int32_t(k), b, c, d};
}
inline InputKind input_kind(const PlatformEvent& e) { return InputKind(e.a); }

enum class Toggle : uint8_t { caps_lock, scroll_lock, insert, num_lock, count };

// A mouse pointer shape: AND and XOR planes of 32 x 32 (rows top first, high bit first).
struct PointerPlanes {
  const uint8_t* and_plane = nullptr;  // 128 bytes
  const uint8_t* xor_plane = nullptr;  // 128 bytes
  int hot_x = 16, hot_y = 16;
};

struct InputOps {
  // The state the system reports for a toggle key.
  bool (*toggle_state)(void* self, Toggle t);
  // Asks the system to set a toggle; where it cannot, the state reported stays as set.
  void (*set_toggle)(void* self, Toggle t, bool on);
  // Whether a Shift key is down right now.
  bool (*shift_down)(void* self);
  // The pointer in client device pixels of the main window; false when unknown.
  bool (*pointer_position)(void* self, int& x, int& y);
  // Pointer shapes: made from planes, shown over the client area (0: the standard
  // arrow), freed.
  uintptr_t (*make_pointer)(void* self, const PointerPlanes& p);
  void (*set_pointer)(void* self, uintptr_t shape);
  void (*free_pointer)(void* self, uintptr_t shape);
};

struct InputDevice {
  void* self = nullptr;
  const InputOps* ops = nullptr;

  bool toggle_state(Toggle t) { return ops && ops->toggle_state(self, t); }
  void set_toggle(Toggle t, bool on) {
    if (ops) ops->set_toggle(self, t, on);
  }
  bool shift_down() { return ops && ops->shift_down(self); }
  bool pointer_position(int& x, int& y) { return ops && ops->pointer_position(self, x, y); }
  uintptr_t make_pointer(const PointerPlanes& p) { return ops ? ops->make_pointer(self, p) : 0; }
  void set_pointer(uintptr_t s) {
    if (ops) ops->set_pointer(self, s);
  }
  void free_pointer(uintptr_t s) {
    if (ops && s) ops->free_pointer(self, s);
  }
};

}  // namespace velmo
