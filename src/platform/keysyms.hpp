// The one table between X keysyms (GDK keyvals are the same numbers) and the Windows
// virtual-key codes, set-1 scan codes and extended flags that the engine's key handling
// expects. The desktop backend turns GDK key events into key events through it, and the
// headless input script names its keys by the same keysym names, so one table serves and
// is tested both ways.
//
// Conventions of the table:
// - Keys of the keypad arrive as their keypad keysym: KP_8 with Num Lock on, KP_Up with it
//   off. Both are the non-extended keypad scan code; KP_Up gives code 38 (the arrow's
//   code, not extended), which the engine's remapping turns into 104 as on Windows.
// - The arrow, navigation and right-hand modifier keys, keypad Enter and keypad Divide
//   are extended.
// - AltGr (Alt_R, or ISO_Level3_Shift on most non-US layouts) is the extended Alt key.
// - Print gives 42, the code programs compare it with.
// - A keysym that is not in the table (a shifted symbol, a letter of another layout) is
//   taken by the key's position: X keycode - 8 is the evdev code, which for the main
//   block equals the set-1 scan code, and the US key at that scan code decides.
#pragma once
#include <cstdint>
#include <string_view>

namespace velmo {

struct KeyInfo {
  const char* name;  // the X keysym name, as xdotool takes it
  uint32_t keysym;
  uint8_t vk;
  uint8_t scan;
  bool extended;
};

const KeyInfo* key_by_keysym(uint32_t keysym);
const KeyInfo* key_by_name(std::string_view name);
// The US main-block key at an X hardware keycode, or null.
const KeyInfo* key_by_keycode(int x_keycode);

// Scan code and extended flag as the flags of a key event.
int32_t key_event_flags(const KeyInfo& k);

// A keypad keysym as Num Lock off makes it (KP_8 -> KP_Up); others unchanged.
uint32_t keypad_without_num_lock(uint32_t keysym);
bool is_keypad_digit_keysym(uint32_t keysym);

// The key of a US layout that types a character, and whether Shift is needed; false for
// a character with no key of its own.
bool us_key_for_char(uint32_t code_point, const KeyInfo*& key, bool& shift);

// The character a key types on a US layout (0 for none): letters, digits, punctuation,
// space, Enter 13, Tab 9, Backspace 8, Escape 27, the keypad's digits and operators.
uint32_t us_char_for_key(const KeyInfo& k, bool shift);

}  // namespace velmo
