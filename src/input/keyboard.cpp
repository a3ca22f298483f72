// The keyboard half of the input filter, and the key and character buffers.
#include <cmath>

#include "graphics/frame_loop.hpp"
#include "input/input.hpp"
#include "values/code_page_text.hpp"

namespace velmo {
namespace {

// Turns platform key events into three kinds of state: flags for the keys held down, a ring of key
// codes and a ring of characters. Every event is recorded first, then handled here or passed on to
// the mouse half. The program side tests the flags or takes from the rings, and the waiting calls
// let ticks pass until a ring has something or the run is stopping. Toggle changes made by the
// program stay pending until they are sent to the system in one go.
constexpr int32_t kShift = 16, kCtrl = 17, kAlt = 18, kPause = 19, kEnter = 13, kF10 = 121;
constexpr int32_t kRightShift = 161, kAltGr = 165;
constexpr int kRightShiftScan = 0x36;

template <class T>
void ring_put(T* ring, int& w, int& r, T v) {
  // Equal indices mean an empty ring, so it holds at most kKeyRing - 1 entries.
  ring[w] = v;
  w = (w + 1) % kKeyRing;
  if (w == r) r = (r + 1) % kKeyRing;  // full: the oldest goes
}

void release(InputState& in, int32_t code) {
  // The held check keeps held_count equal to the number of set flags when a release comes without
  // its press.
  if (code < 0 || code >= 256 || !in.held[code]) return;
  in.held[code] = 0;
  --in.held_count;
}

Toggle toggle_of_code(int32_t code) {
  switch (code) {
    case 20: return Toggle::caps_lock;
    case 145: return Toggle::scroll_lock;
    case 45: return Toggle::insert;
    case 144: return Toggle::num_lock;
    default: return Toggle::count;
  }
}

void reread_toggle(InputState& in, Toggle t) {
  // A value the program has set but not yet sent must not be overwritten by the older system
  // state.
  if (!in.toggle_pending[size_t(t)]) in.toggles[size_t(t)] = in.display->platform.input.toggle_state(t);
}

bool stop_or_console(const InputState& in) {
  const DisplayState& d = *in.display;
  return (d.stop && any_stop(*d.stop)) || d.frame.console_mode;
}

bool key_down(InputState& in, const PlatformEvent& ev) {
  DisplayState& d = *in.display;
  const int32_t vk = ev.b, flags = ev.c;
  if ((flags & kKeySystem) && vk == kEnter) {
    // Alt+Enter: full screen on or off, in the main window only.
    if (!d.frame.board_hidden && d.frame.main_window_current) fullscreen_command(d, std::nullopt);
    return true;
  }
  const int32_t code = remap_key(vk, flags);
  if (d.frame.paused) {
    d.frame.paused = false;  // the key only ends the pause
    return false;
  }
  // Noted before this press sets the flag, so the AltGr case below can tell a Ctrl that was
  // already down from the one that comes with AltGr.
  if (code == kCtrl) in.ctrl_held_before = in.held[kCtrl] != 0;
  if (code == kPause) {
    d.frame.paused = true;
    return false;
  }
  if (Toggle t = toggle_of_code(code); t != Toggle::count) reread_toggle(in, t);
  if (code == kAltGr && in.key_write != in.key_read) {
    // AltGr arrives as a Ctrl press followed by right Alt: that Ctrl is not a key of its own.
    const int newest = (in.key_write + kKeyRing - 1) % kKeyRing;
    if (in.keys[newest] == kCtrl) {
      in.key_write = newest;
      // A Ctrl held from before stays held; only the one that came with AltGr is undone.
      if (!in.ctrl_held_before && in.held[kCtrl]) release(in, kCtrl);
    }
  }
  // A repeated press of a held key is counted once, yet its code still goes into the ring each
  // time.
  if (code >= 0 && code < 256 && !in.held[code]) {
    in.held[code] = 1;
    ++in.held_count;
  }
  ring_put(in.keys, in.key_write, in.key_read, code);
  return code == kAlt || code == kF10;  // no menu
}

bool key_up(InputState& in, const PlatformEvent& ev) {
  const int32_t code = remap_key(ev.b, ev.c);
  release(in, code);
  Platform& p = in.display->platform;
  // With both Shift keys down, the release of one may not be reported; once the system sees no
  // Shift down, the other flag is cleared too.
  if (code == kShift && in.held[kRightShift] && !p.input.shift_down()) release(in, kRightShift);
  if (code == kRightShift && in.held[kShift] && !p.input.shift_down()) release(in, kShift);
  return code == kAlt || code == kF10;
}

void character(InputState& in, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF) return;
  const std::string utf8 = utf8_of(cp);
  std::string bytes, bad;
  // A character the program's code page lacks arrives as a question mark.
  if (!utf8_to_code_page(utf8, in.display->code_page, bytes, bad) || bytes.size() != 1) bytes = "?";
  ring_put(in.chars, in.char_write, in.char_read, uint8_t(bytes[0]));
}

}  // namespace

// The lead byte carries the top bits and each later byte six more: 0xE9 gives C3 A9, 0x20AC gives
// E2 82 AC.
std::string utf8_of(uint32_t cp) {
  if (cp < 0x80) return std::string(1, char(cp));
  if (cp < 0x800) return {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
  if (cp < 0x10000) return {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
  return {char(0xF0 | cp >> 18), char(0x80 | (cp >> 12 & 0x3F)), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
}

// Without the extended flag, navigation codes come from the numeric keypad and become its digit
// codes: 36 turns into 103, while an extended 36 stays 36.
int32_t remap_key(int32_t c, int32_t flags) {
  const int scan = flags & kKeyScanMask;
  if (c == kShift) return scan == kRightShiftScan ? kRightShift : kShift;
  if (flags & kKeyExtended) {
    switch (c) {
      case kEnter: return 173;
      case kCtrl: return 163;
      case kAlt: return kAltGr;
      default: return c;
    }
  }
  switch (c) {
    case 12: return 101;
    case 33: return 105;
    case 34: return 99;
    case 35: return 97;
    case 36: return 103;
    case 37: return 100;
    case 38: return 104;
    case 39: return 102;
    case 40: return 98;
    case 45: return 96;
    case 46: return 110;
    default: return c;
  }
}

bool input_filter(InputState& in, const PlatformEvent& ev) {
  // Recorded before handling, so keys that only end a pause or switch full screen are in the
  // recording too.
  record_event(in, ev);
  switch (input_kind(ev)) {
    case InputKind::key_down: return key_down(in, ev);
    case InputKind::key_up: return key_up(in, ev);
    case InputKind::character: character(in, uint32_t(ev.b)); return false;
    case InputKind::focus_in: focus_reset(in); return false;
    default: break;
  }
  return mouse_event(in, ev);
}

void focus_reset(InputState& in) {
  // Releases made while another window had the focus do not arrive here, so held keys would
  // otherwise stay stuck.
  for (uint8_t& h : in.held) h = 0;
  in.held_count = 0;
  for (size_t t = 0; t < size_t(Toggle::count); ++t) reread_toggle(in, Toggle(t));
}

void apply_key_toggles(InputState& in) {
  for (size_t t = 0; t < size_t(Toggle::count); ++t) {
    if (!in.toggle_pending[t]) continue;
    in.display->platform.input.set_toggle(Toggle(t), in.toggles[t]);
    in.toggle_pending[t] = false;
  }
}

bool key_test(const InputState& in, bool paused, std::optional<double> k) {
  if (!k) return in.held_count == 0 && !paused;
  const double r = std::nearbyint(*k);
  // Pause never gets a held flag, since key_down returns before setting it; its answer is the
  // paused state.
  if (r == kPause) return paused;
  if (!(r >= 0 && r < 256)) return false;  // NaN too
  if (r == 0) return in.held_count == 0 && !paused;
  return in.held[int(r)] != 0;
}

int32_t key_take(InputState& in) {
  if (in.key_read == in.key_write) return 0;
  const int32_t c = in.keys[in.key_read];
  in.key_read = (in.key_read + 1) % kKeyRing;
  return c;
}

int32_t char_take(InputState& in) {
  if (in.char_read == in.char_write) return -1;
  const int32_t c = in.chars[in.char_read];
  in.char_read = (in.char_read + 1) % kKeyRing;
  return c;
}

void key_flush(InputState& in) {
  in.key_read = in.key_write;
  in.char_read = in.char_write;
}

int32_t key_wait(InputState& in) {
  for (;;) {
    // The ring is looked at before the stop check, so a key already waiting is returned even when
    // the run is stopping.
    if (in.key_read != in.key_write) return key_take(in);
    if (stop_or_console(in)) return 0;
    wait_ticks(*in.display, 1);
  }
}

int32_t char_wait(InputState& in) {
  for (;;) {
    if (in.char_read != in.char_write) return char_take(in);
    if (stop_or_console(in)) return -1;
    wait_ticks(*in.display, 1);
  }
}

bool toggle_get(const InputState& in, Toggle t) { return t < Toggle::count && in.toggles[size_t(t)]; }

void toggle_set(InputState& in, Toggle t, bool on) {
  if (t >= Toggle::count) return;
  // Visible to toggle_get at once; the pending mark shields it from rereads until
  // apply_key_toggles sends it.
  in.toggles[size_t(t)] = on;
  in.toggle_pending[size_t(t)] = true;
}

}  // namespace velmo
