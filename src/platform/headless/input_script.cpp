/*
 * Turns the text of an input script into a list of timed events, and carries out each kind of
 * event on the headless backend. The reader splits a line into words, finds the event's kind by
 * name in one shared table and has the kind's parse routine check the words and store numbers in
 * the event. The deliver routine later works from those stored values or decodes the words again
 * without reporting errors, so an event must have passed its parse routine first. Delivering
 * queues input events, changes the input state the backend holds, or both. Kinds are looked up
 * while a script is read, so a new one must be registered before that.
 */
#include "platform/headless/input_script.hpp"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>

#include "platform/headless/headless_platform.hpp"
#include "platform/keysyms.hpp"
#include "runtime/checked_size.hpp"

namespace velmo {
namespace {

// Accepts a decimal number from lo to hi and leaves `out` alone on failure. The bounds must fit in
// 32 bits, since the value is narrowed after the range check.
bool parse_int(const std::string& s, long long lo, long long hi, int32_t& out) {
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number. Text after the digits, as in "12x", leaves `end` short of the
  // terminator and is refused.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = int32_t(v);
  return true;
}

// Decodes UTF-8 (into `out` unless it is null); false for a malformed sequence. `count`
// is the number of code points.
bool utf8_code_points(const std::string& s, std::vector<uint32_t>* out, size_t* count = nullptr) {
  if (count) *count = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = uint8_t(s[i]);
    // n counts the continuation bytes after the lead byte, and c starts with the lead byte's
    // payload bits. For E2 82 AC, n is 2 and c goes from 2 to 0x82 to 0x20AC.
    size_t n = 0;
    uint32_t c = b;
    if (b < 0x80) n = 0;
    else if ((b >> 5) == 6) n = 1, c = b & 0x1F;
    else if ((b >> 4) == 14) n = 2, c = b & 0x0F;
    else if ((b >> 3) == 30) n = 3, c = b & 0x07;
    else return false;
    // The last continuation byte is at i + n, so this keeps the loop below from reading past a
    // sequence cut off at the end of the text.
    if (i + n >= s.size() && n > 0) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cb = uint8_t(s[i + k]);
      if ((cb & 0xC0) != 0x80) return false;
      c = c << 6 | (cb & 0x3F);
    }
    // A four-byte sequence has room for values up to 0x1FFFFF, beyond the last Unicode code point.
    if (c > 0x10FFFF) return false;
    if (out) out->push_back(c);
    if (count) ++*count;
    i += n + 1;
  }
  return true;
}

// An empty result means the count is right; the parse routines use the same convention and pass
// any other text on as the error.
std::string need_words(const ScriptEvent& ev, size_t n, const char* usage) {
  return ev.words.size() == n ? "" : std::string("expected ") + usage;
}

// 0 stands for an unknown word, which parse_button turns into an error.
int button_of(const std::string& w) { return w == "left" ? kButtonLeft : w == "right" ? kButtonRight : 0; }

// --- key down NAME, key up NAME ---

std::string parse_key(ScriptEvent& ev) {
  if (std::string e = need_words(ev, 2, "key down|up NAME"); !e.empty()) return e;
  if (ev.words[0] != "down" && ev.words[0] != "up") return "expected key down|up NAME";
  const KeyInfo* k = key_by_name(ev.words[1]);
  if (!k) return "unknown key name '" + ev.words[1] + "'";
  ev.v[0] = ev.words[0] == "down";
  ev.u = k->keysym;
  return "";
}
void deliver_key(HeadlessBackend& h, const ScriptEvent& ev, void*) { headless_key(h, ev.u, ev.v[0] != 0); }

// --- type "TEXT", char "TEXT" ---

std::string parse_text(ScriptEvent& ev) {
  if (ev.words.size() != 1) return std::string("expected ") + ev.kind->name + " \"TEXT\"";
  // The code points are counted here, not the bytes, because the event budget depends on them:
  // `type "ab"` is entered as 10 events and `char "ab"` as 2. For `type` this is an upper limit,
  // as characters without a key or without Shift make fewer.
  size_t n = 0;
  if (!utf8_code_points(ev.words[0], nullptr, &n)) return "the text is not UTF-8";
  // `type`: Shift down, the key down, the character, the key up, Shift up.
  ev.events = int64_t(n) * (std::string(ev.kind->name) == "type" ? 5 : 1);
  return "";
}
void deliver_type(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  std::vector<uint32_t> cps;
  utf8_code_points(ev.words[0], &cps);
  for (uint32_t c : cps) {
    const KeyInfo* k = nullptr;
    bool shift = false;
    // A character that the US layout has no key for still arrives, as a character event with no
    // key going down or up.
    if (!us_key_for_char(c, k, shift)) {
      h.queue.push_back(input_event(InputKind::character, int32_t(c)));
      continue;
    }
    // Shift is pressed and released here only if it is not already down. A script that holds it
    // with `key down` therefore still holds it after the text.
    bool press_shift = shift && !headless_shift_held(h);
    if (press_shift) headless_key(h, 0xFFE1, true);
    headless_key(h, k->keysym, true);
    // A typed newline arrives as a carriage return (13), between its key's down and up.
    // deliver_char passes a newline on unchanged, as 10.
    h.queue.push_back(input_event(InputKind::character, int32_t(c == '\n' ? '\r' : c)));
    headless_key(h, k->keysym, false);
    if (press_shift) headless_key(h, 0xFFE1, false);
  }
}
void deliver_char(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  std::vector<uint32_t> cps;
  utf8_code_points(ev.words[0], &cps);
  for (uint32_t c : cps) h.queue.push_back(input_event(InputKind::character, int32_t(c)));
}

// --- toggle NAME on|off ---

std::string parse_toggle(ScriptEvent& ev) {
  const char* usage = "toggle numlock|capslock|scrolllock|insert on|off";
  if (std::string e = need_words(ev, 2, usage); !e.empty()) return e;
  const std::string& n = ev.words[0];
  // Toggle::count doubles as the mark for an unknown name, and the next line refuses it before it
  // could be used as an index into the toggles.
  Toggle t = n == "numlock" ? Toggle::num_lock : n == "capslock" ? Toggle::caps_lock
           : n == "scrolllock" ? Toggle::scroll_lock : n == "insert" ? Toggle::insert : Toggle::count;
  if (t == Toggle::count || (ev.words[1] != "on" && ev.words[1] != "off")) return std::string("expected ") + usage;
  ev.v[0] = int32_t(t);
  ev.v[1] = ev.words[1] == "on";
  return "";
}
// Changes the reported state without queuing an event.
void deliver_toggle(HeadlessBackend& h, const ScriptEvent& ev, void*) { h.input.toggles[size_t(ev.v[0])] = ev.v[1] != 0; }

// --- mouse X Y ---

std::string parse_mouse(ScriptEvent& ev) {
  if (ev.words.size() != 2 || !parse_int(ev.words[0], -32768, 32767, ev.v[0]) ||
      !parse_int(ev.words[1], -32768, 32767, ev.v[1]))
    return "expected mouse X Y (whole numbers of pixels)";
  return "";
}
void deliver_mouse(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  // The position is stored as well as queued, because button events carry no coordinates in the
  // script and take them from here.
  h.input.pointer_x = ev.v[0];
  h.input.pointer_y = ev.v[1];
  h.queue.push_back(input_event(InputKind::pointer, ev.v[0], ev.v[1], h.input.buttons));
}

// --- press, release, double, ncpress, ncrelease: left|right ---

std::string parse_button(ScriptEvent& ev) {
  if (ev.words.size() != 1 || !button_of(ev.words[0])) return std::string("expected ") + ev.kind->name + " left|right";
  ev.v[0] = button_of(ev.words[0]);
  return "";
}
// Serves five event names, told apart by the kind's name. The held-button mask is updated before
// the event is built, so a press reports its own button as held and a release no longer does.
void deliver_button(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  const std::string n = ev.kind->name;
  const int32_t b = ev.v[0];
  HeadlessInput& in = h.input;
  InputKind k = InputKind::none;
  if (n == "press" || n == "double") {
    in.buttons |= b;
    k = n == "press" ? InputKind::button_down : InputKind::button_double;
  } else if (n == "release") {
    in.buttons &= ~b;
    k = InputKind::button_up;
  } else {
    // These two leave the held-button mask as it is, and their event carries the button alone
    // without the mask.
    k = n == "ncpress" ? InputKind::nc_button_down : InputKind::nc_button_up;
    h.queue.push_back(input_event(k, in.pointer_x, in.pointer_y, b));
    return;
  }
  // The low bits name the button that changed, and the mask of held buttons sits 8 bits higher. If
  // right is pressed while left is held, the low part is right and the upper part has both.
  h.queue.push_back(input_event(k, in.pointer_x, in.pointer_y, b | in.buttons << 8));
}

// --- joystick N connect|disconnect, axis x|y|z RAW, button K down|up ---

std::string parse_joystick(ScriptEvent& ev) {
  // Fills v[0] with the joystick's number and v[1] with the action: 0 connect, 1 disconnect, 2
  // axis, 3 button. For the last two, v[2] is the axis (0 to 2) or the button (1 to 4), and v[3]
  // the position or 1 for down.
  const char* usage = "joystick N connect|disconnect, joystick N axis x|y|z RAW or joystick N button K down|up";
  const auto& w = ev.words;
  if (w.empty() || !parse_int(w[0], 0, kJoystickCount - 1, ev.v[0])) return "expected a joystick number 0 to 3";
  if (w.size() == 2 && (w[1] == "connect" || w[1] == "disconnect")) {
    ev.v[1] = w[1] == "connect" ? 0 : 1;
    return "";
  }
  if (w.size() == 4 && w[1] == "axis") {
    ev.v[1] = 2;
    ev.v[2] = w[2] == "x" ? 0 : w[2] == "y" ? 1 : w[2] == "z" ? 2 : -1;
    if (ev.v[2] < 0) return "expected axis x, y or z";
    if (!parse_int(w[3], INT32_MIN, INT32_MAX, ev.v[3])) return "expected a whole raw axis position";
    return "";
  }
  if (w.size() == 4 && w[1] == "button") {
    ev.v[1] = 3;
    if (!parse_int(w[2], 1, 4, ev.v[2])) return "expected a joystick button 1 to 4";
    if (w[3] != "down" && w[3] != "up") return "expected button K down|up";
    ev.v[3] = w[3] == "down";
    return "";
  }
  return std::string("expected ") + usage;
}
// Changes only the stored joystick state; no event is queued.
void deliver_joystick(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  HeadlessInput& in = h.input;
  const auto n = size_t(ev.v[0]);
  JoystickRaw& j = in.joystick[n];
  switch (ev.v[1]) {
    // Connecting starts from a fresh state, so positions and buttons from before a disconnect do
    // not survive it.
    case 0:
      in.joystick_connected[n] = true;
      j = JoystickRaw{};
      for (JoystickAxisRaw* a : {&j.x, &j.y, &j.z}) *a = JoystickAxisRaw{-32768, 32767, 0};
      break;
    case 1: in.joystick_connected[n] = false; break;
    case 2: (ev.v[2] == 0 ? j.x : ev.v[2] == 1 ? j.y : j.z).pos = ev.v[3]; break;
    default:
      // Buttons count from 1 and bits from 0: button 3 is bit 2, the value 4.
      if (ev.v[3]) j.buttons |= 1u << (ev.v[2] - 1);
      else j.buttons &= ~(1u << (ev.v[2] - 1));
      break;
  }
}

// --- focus in|out, close ---

std::string parse_focus(ScriptEvent& ev) {
  if (ev.words.size() != 1 || (ev.words[0] != "in" && ev.words[0] != "out")) return "expected focus in|out";
  ev.v[0] = ev.words[0] == "in";
  return "";
}
void deliver_focus(HeadlessBackend& h, const ScriptEvent& ev, void*) {
  if (!ev.v[0]) h.input.held.clear();  // keys held go up elsewhere
  h.queue.push_back(input_event(ev.v[0] ? InputKind::focus_in : InputKind::focus_out));
}

std::string parse_close(ScriptEvent& ev) { return need_words(ev, 0, "close with nothing after it"); }
// Sets a flag instead of queuing an event, so its place among the queued events is not recorded.
void deliver_close(HeadlessBackend& h, const ScriptEvent&, void*) { h.quit_posted = true; }

// A deque: events keep pointers to their kinds while more kinds are added.
std::deque<ScriptEventKind>& kinds() {
  // Built on first use, so start-up code in another source file can register a kind whatever order
  // static objects are set up in.
  static std::deque<ScriptEventKind> k = {
      {"key", parse_key, deliver_key},
      {"type", parse_text, deliver_type},
      {"char", parse_text, deliver_char},
      {"toggle", parse_toggle, deliver_toggle},
      {"mouse", parse_mouse, deliver_mouse},
      {"press", parse_button, deliver_button},
      {"release", parse_button, deliver_button},
      {"double", parse_button, deliver_button},
      {"ncpress", parse_button, deliver_button},
      {"ncrelease", parse_button, deliver_button},
      {"joystick", parse_joystick, deliver_joystick},
      {"focus", parse_focus, deliver_focus},
      {"close", parse_close, deliver_close},
  };
  return k;
}

}  // namespace

// A kind lacking a name or either routine is ignored without notice. The name's pointer is stored,
// not its text, so the string must outlive the table.
void register_script_event(const ScriptEventKind& kind) {
  if (!kind.name || !kind.parse || !kind.deliver) return;
  for (ScriptEventKind& k : kinds())
    if (std::string(k.name) == kind.name) {
      // Overwritten in place: events already read that point at this entry will use the new
      // routines.
      k = kind;
      return;
    }
  kinds().push_back(kind);
}

// The pointer stays good, since entries are never removed and adding at the end of a deque does
// not move the others.
const ScriptEventKind* find_script_event(const std::string& name) {
  for (const ScriptEventKind& k : kinds())
    if (name == k.name) return &k;
  return nullptr;
}

bool split_script_words(const std::string& line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // A carriage return counts as a space, so files with CRLF line ends read the same.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    std::string w;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        if (q != '\\') {
          w += q;
          continue;
        }
        // A backslash at the very end leaves the quote open, and the line is refused below for its
        // missing closing quote.
        if (i >= line.size()) break;
        char x = line[i++];
        switch (x) {
          case '"': w += '"'; break;
          case '\\': w += '\\'; break;
          case 'n': w += '\n'; break;
          case 'r': w += '\r'; break;
          case 't': w += '\t'; break;
          case 'x': {
            auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1; };
            // Both digits are bounds-checked, so an escape cut short by the end of the line gives
            // -1 and an error. `\x41` gives 4 * 16 + 1 = 65, the letter A.
            const int hi = i < line.size() ? hex(line[i]) : -1, lo = i + 1 < line.size() ? hex(line[i + 1]) : -1;
            if (hi < 0 || lo < 0) {
              error = "\\x needs two hexadecimal digits";
              return false;
            }
            w += char(hi * 16 + lo);
            i += 2;
            break;
          }
          default: error = std::string("unknown escape \\") + x + " in a quoted text"; return false;
        }
      }
      if (!closed) {
        error = "a quoted text has no closing quote";
        return false;
      }
    } else {
      // A quote inside an unquoted word is an ordinary character, while # ends the word and then
      // the line: `a#b` gives just `a`.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
        w += line[i++];
    }
    // An empty pair of quotes gets here too and counts as a word, which is how a script passes an
    // empty text.
    words.push_back(w);
  }
  return true;
}

std::string quote_script_word(const std::string& word) {
  // An empty word must be quoted or it would vanish when read back. The casts to uint8_t below
  // keep UTF-8 bytes from 128 up from looking like negative control characters where char is
  // signed.
  bool plain = !word.empty();
  for (char c : word)
    if (uint8_t(c) < 32 || c == 127 || c == ' ' || c == '"' || c == '#' || c == '\\') plain = false;
  if (plain) return word;
  std::string q = "\"";
  for (char c : word) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (uint8_t(c) < 32 || c == 127) {
          static const char kHex[] = "0123456789abcdef";
          // The upper four bits give the first digit and the lower four the second: byte 27
          // becomes `\x1b`.
          q += "\\x";
          q += kHex[uint8_t(c) >> 4];
          q += kHex[c & 15];
        } else {
          q += c;
        }
    }
  }
  return q + "\"";
}

// Stops at the first bad line; `out` then still holds the events of the lines before it.
bool parse_input_script(const std::string& text, const std::string& file, InputScript& out, std::string& error) {
  out.events.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  int64_t last_tick = 0, events = 0;
  std::vector<std::string> words;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in a message matches the file.
    ++number;
    auto fail = [&](const std::string& m) {
      error = file + ":" + std::to_string(number) + ": " + m;
      return false;
    };
    std::string err;
    if (!split_script_words(line, words, err)) return fail(err);
    if (words.empty()) continue;
    const std::string& t = words[0];
    // At most 15 digits always fit in 64 bits, so stoll below cannot throw. A sign is refused
    // because only digits pass.
    if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string::npos)
      return fail("expected a tick (a whole number) first, not '" + t + "'");
    const int64_t tick = std::stoll(t);
    // Equal ticks are allowed and keep their file order; a smaller one is an error, so the list is
    // sorted by tick without a sort.
    if (tick < last_tick) return fail("tick " + t + " comes after tick " + std::to_string(last_tick));
    last_tick = tick;
    if (words.size() < 2) return fail("expected an event after the tick");
    const ScriptEventKind* kind = find_script_event(words[1]);
    if (!kind) return fail("unknown event '" + words[1] + "'");
    ScriptEvent ev;
    ev.tick = tick;
    ev.line = number;
    // Must be set before the parse routine runs, as several of them read the kind's name from the
    // event.
    ev.kind = kind;
    ev.words.assign(words.begin() + 2, words.end());
    if (std::string m = kind->parse(ev); !m.empty()) return fail(m);
    // Adds the event's upper limit to the running total; a negative result is taken as over the
    // budget. Three presses and `type "ab"` come to 3 + 10 = 13.
    events = size_sum(events, ev.events, kBudgetEvents);
    if (events < 0)
      return fail("the script makes more than " + std::to_string(kBudgetEvents) + " input events");
    out.events.push_back(std::move(ev));
  }
  return true;
}

// If the file cannot be opened, `out` is left untouched and the message has no line number. An
// empty file is a valid script with no events.
bool load_input_script(const std::string& path, InputScript& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream s;
  s << f.rdbuf();
  return parse_input_script(s.str(), path, out, error);
}

}  // namespace velmo
