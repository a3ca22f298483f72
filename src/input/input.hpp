// Input: the keyboard as held keys, a buffer of key presses and a buffer of typed
// characters; the mouse as a position in board squares, two buttons and four click flags;
// up to four joysticks; the pause state of the Pause key; and the board areas that show
// their own mouse pointer. An input filter sees every input event the pump takes, and the
// tick counts the joystick retries down.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "graphics/image_types.hpp"
#include "platform/headless/input_script.hpp"
#include "platform/input.hpp"
#include "platform/joystick.hpp"
#include "platform/replace_file.hpp"

namespace velmo {

struct DisplayState;
struct Engine;
struct RunOptions;

inline constexpr int kKeyRing = 20;          // holds at most 19
inline constexpr int kJoystickRetryTicks = 90;

struct JoystickState {
  static constexpr int64_t kNeverRead = INT64_MIN;
  double axis[3] = {};          // x, y, z: -1..1 in steps of 0.001
  bool buttons[4] = {};
  int64_t last_raw[3] = {kNeverRead, kNeverRead, kNeverRead};
  bool read_this_tick = false;
  int32_t retry = -1;           // 0 or more: not asked again until below 0
};

struct PointerArea {
  int32_t left = 0, bottom = 0, right = 0, top = 0;  // board pixels, y up; right and top exclusive
  uintptr_t shape = 0;                               // 0: the standard arrow
  Picture picture;                                   // keeps the shape's picture alive
};

// Writes every input event of a run, with its tick, in the input script format.
struct InputRecorder {
  NewFile out;                // replaces the record file; published at once, so a crash keeps it
  std::FILE* file = nullptr;  // the stream of `out`
  std::string path;
  int last_x = INT32_MIN, last_y = INT32_MIN;
  int toggles = -1;  // bits of the toggles last written
  bool joystick_on[4] = {};
  JoystickRaw joystick[4];
};

struct InputState {
  // Keyboard.
  uint8_t held[256] = {};
  int32_t held_count = 0;
  int32_t keys[kKeyRing] = {};
  int key_write = 0, key_read = 0;
  uint8_t chars[kKeyRing] = {};
  int char_write = 0, char_read = 0;
  bool ctrl_held_before = false;
  bool toggles[size_t(Toggle::count)] = {};
  bool toggle_pending[size_t(Toggle::count)] = {};
  // Mouse.
  int32_t client_x = 0, client_y = 0;
  double board_x = 0, board_y = 0;
  bool mouse_seen = false;
  bool left_held = false, right_held = false;
  bool left_click = false, right_click = false, left_double = false, right_double = false;
  std::vector<PointerArea> areas;
  uintptr_t shown_shape = 0;
  // Joysticks.
  JoystickState joysticks[kJoystickCount];
  InputRecorder record;
  std::vector<ScriptEvent> script;  // read before the window opens
  DisplayState* display = nullptr;
};

// --- Set-up ---

// Before the window: reads the input script (--input, headless runs only) and opens the
// record file (--record). 0, or exit status 2 after an error message on standard error.
int input_prepare(Engine& e, const RunOptions& options);
// Attaches the filter and the tick to the display and hands the script to the backend.
void input_attach(Engine& e, DisplayState& d);
// The end of the run: the record file is completed and closed.
void input_detach(Engine& e);

// --- Keyboard ---

// A code point (at most U+10FFFF) as UTF-8.
std::string utf8_of(uint32_t code_point);

// Windows' remapping of a key: right Shift 161, right Ctrl 163, AltGr 165, keypad Enter 173,
// the keypad keys without Num Lock as the keypad digit codes.
int32_t remap_key(int32_t vk, int32_t flags);
// The filter: true when the event is consumed.
bool input_filter(InputState& in, const PlatformEvent& ev);
void focus_reset(InputState& in);
void apply_key_toggles(InputState& in);

bool key_test(const InputState& in, bool paused, std::optional<double> k);
int32_t key_take(InputState& in);   // 0 when empty
int32_t char_take(InputState& in);  // -1 when empty
void key_flush(InputState& in);
// key_wait / char_wait: a tick at a time until there is something; 0 / -1 on a stop flag
// or in console mode.
int32_t key_wait(InputState& in);
int32_t char_wait(InputState& in);
bool toggle_get(const InputState& in, Toggle t);
void toggle_set(InputState& in, Toggle t, bool on);

// --- Mouse ---

// The mouse half of the filter (never consumes).
bool mouse_event(InputState& in, const PlatformEvent& ev);

// After every pump: the pointer position when no mouse event came, the board position,
// the pointer shape.
void mouse_after_pump(InputState& in);
bool mouse_in(const InputState& in, double x, double y, double w, double h);
void mouse_pointer(InputState& in, const Picture& picture, double x, double y, double w, double h);

// --- Joysticks ---

// The axis value of a raw reading (y counted upward), per the device's range.
double joystick_axis_value(const JoystickAxisRaw& a, bool is_y);
// Reads joystick n at most once per tick; the state is left alone for n outside 0..3.
const JoystickState* joystick_read(InputState& in, int n);

// --- Recording ---

void record_event(InputState& in, const PlatformEvent& ev);
void record_after_pump(InputState& in);
void record_joystick(InputState& in, int n, bool ok, const JoystickRaw& raw);
void record_close(InputState& in);

}  // namespace velmo
