// --record: every input event of a run written with its tick in the input script format,
// so that a headless run with --input replays it.
#include <cinttypes>

#include "graphics/frame_loop.hpp"
#include "input/input.hpp"
#include "platform/headless/input_script.hpp"
#include "platform/keysyms.hpp"

namespace velmo {
namespace {

// Writes input as text lines, each starting with the current tick, and does nothing while no file
// is open. Events are written as they arrive, whereas toggles and a polled pointer position are
// compared after each pump, and joysticks whenever they are read. For these, and for pointer
// moves, the last written state is kept so that only changes produce lines.
void line(InputState& in, const std::string& text) {
  InputRecorder& r = in.record;
  if (!r.file) return;
  std::fprintf(r.file, "%" PRId64 " %s\n", in.display->frame.ticks, text.c_str());
  // Flushed line by line, so a run that ends abruptly keeps what was recorded up to then.
  std::fflush(r.file);
}

const char* button_name(int32_t b) { return b == kButtonRight ? "right" : "left"; }

void position(InputState& in, int x, int y) {
  InputRecorder& r = in.record;
  // Shared by mouse events and the polled position, so the same point is not written twice in a
  // row.
  if (x == r.last_x && y == r.last_y) return;
  r.last_x = x;
  r.last_y = y;
  line(in, "mouse " + std::to_string(x) + " " + std::to_string(y));
}

}  // namespace

void record_event(InputState& in, const PlatformEvent& ev) {
  if (!in.record.file) return;
  const int32_t button = ev.d & 0xFF;
  switch (input_kind(ev)) {
    case InputKind::key_down:
    case InputKind::key_up:
      // Here d is the keysym; a key missing from the table leaves no line.
      if (const KeyInfo* k = key_by_keysym(uint32_t(ev.d)))
        line(in, std::string("key ") + (input_kind(ev) == InputKind::key_down ? "down " : "up ") + k->name);
      break;
    case InputKind::character:
      if (ev.b > 0 && ev.b <= 0x10FFFF) line(in, "char " + quote_script_word(utf8_of(uint32_t(ev.b))));
      break;
    case InputKind::pointer: position(in, ev.b, ev.c); break;
    case InputKind::button_down:
    case InputKind::button_up:
    case InputKind::button_double: {
      // The position goes first, so a replay has the pointer in place before the button acts.
      position(in, ev.b, ev.c);
      const char* what = input_kind(ev) == InputKind::button_down ? "press "
                         : input_kind(ev) == InputKind::button_up ? "release " : "double ";
      line(in, what + std::string(button_name(button)));
      break;
    }
    case InputKind::nc_button_down: line(in, std::string("ncpress ") + button_name(ev.d)); break;
    case InputKind::nc_button_up: line(in, std::string("ncrelease ") + button_name(ev.d)); break;
    case InputKind::focus_in: line(in, "focus in"); break;
    case InputKind::focus_out: line(in, "focus out"); break;
    default: break;
  }
}

void record_after_pump(InputState& in) {
  if (!in.record.file) return;
  // The toggles the system reports, whenever they change.
  static const char* const kNames[] = {"capslock", "scrolllock", "insert", "numlock"};
  int bits = 0;
  // One bit per toggle; kNames must keep the order of Toggle, as t picks from both.
  for (size_t t = 0; t < size_t(Toggle::count); ++t)
    if (in.display->platform.input.toggle_state(Toggle(t))) bits |= 1 << t;
  if (bits != in.record.toggles) {
    // A negative stored value means nothing has been written yet, so every toggle gets a line;
    // later only differing bits do: going from 0001 to 1001 writes just "toggle numlock on".
    for (size_t t = 0; t < size_t(Toggle::count); ++t)
      if (in.record.toggles < 0 || ((bits ^ in.record.toggles) >> t & 1))
        line(in, std::string("toggle ") + kNames[t] + ((bits >> t & 1) ? " on" : " off"));
    in.record.toggles = bits;
  }
  // The pointer read when no mouse event came.
  if (!in.mouse_seen) position(in, in.client_x, in.client_y);
}

void record_joystick(InputState& in, int n, bool ok, const JoystickRaw& raw) {
  InputRecorder& r = in.record;
  if (!r.file || n < 0 || n >= kJoystickCount) return;
  const std::string j = "joystick " + std::to_string(n);
  if (!ok) {
    // A stick that keeps failing gets one disconnect line, not one per attempt.
    if (r.joystick_on[n]) line(in, j + " disconnect");
    r.joystick_on[n] = false;
    return;
  }
  JoystickRaw& last = r.joystick[n];
  if (!r.joystick_on[n]) {
    line(in, j + " connect");
    r.joystick_on[n] = true;
    // After a connect the comparison starts from the default state, so only axes and buttons that
    // differ from it are written.
    last = JoystickRaw{};
  }
  const char* names[3] = {"x", "y", "z"};
  const JoystickAxisRaw* now[3] = {&raw.x, &raw.y, &raw.z};
  JoystickAxisRaw* was[3] = {&last.x, &last.y, &last.z};
  for (int k = 0; k < 3; ++k)
    if (now[k]->pos != was[k]->pos) line(in, j + " axis " + names[k] + " " + std::to_string(now[k]->pos));
  // Bits count from 0 but the script numbers buttons from 1.
  for (int b = 0; b < 4; ++b)
    if ((raw.buttons ^ last.buttons) >> b & 1)
      line(in, j + " button " + std::to_string(b + 1) + ((raw.buttons >> b & 1) ? " down" : " up"));
  last = raw;
}

// Writes the closing line only; the file itself is not closed here.
void record_close(InputState& in) { line(in, "close"); }

}  // namespace velmo
