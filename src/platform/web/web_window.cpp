// The browser's window: the desktop window's table (GtkBackendTable) for the page. It is a
// headless backend (frame in memory, toggles, the input script) whose frame is also put on
// the page's canvas, whose caption is the page title, and whose events come from the page:
// keys through the engine's keysym table, the pointer already mapped to board pixels by the
// page, gamepads read on each tick.
//
// Time: the engine's tick as on the desktop, from the page's clock; every wait yields to the
// browser (velmo_web_wait: the page suspends the engine's stack there until its promise
// settles), and so does a busy loop every few milliseconds, so that the page paints and
// takes input while a program computes. With `virtual` time (tests) ticks follow the
// headless rules instead, so that a run in the page is the same as a headless one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gtk/gtk_platform.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_widgets.hpp"
#include "platform/keysyms.hpp"
#include "platform/web/web_tables.hpp"

extern "C" {
// The page's clock in milliseconds.
double velmo_web_now();
// Suspends the engine for at most `ms` milliseconds, until the page has input for it; the
// page paints and runs its own work meanwhile. 0 only yields.
void velmo_web_wait(double ms);
// 1 when the page runs the engine on the virtual clock of headless runs.
int velmo_web_virtual_time();
// The next input event the page has queued: 0 when there is none, else its kind with
// four numbers in `out`.
int velmo_web_next_input(int32_t* out);
void velmo_web_present(const uint32_t* frame, int frame_w, int frame_h, int x, int y, int w, int h);
void velmo_web_caption(const char* utf8);
void velmo_web_status(const char* utf8, int shown);
void velmo_web_show(int shown);
// The size of the page's area for the board, in CSS pixels.
void velmo_web_screen(int32_t* wh);
int velmo_web_fullscreen(int on);
// Gamepad n as axes -32768..32767 and button bits; 0 when there is none.
int velmo_web_gamepad(int n, int32_t* axes_buttons);
int velmo_web_message_box(const char* caption, const char* text);
// The text of the last control action taken (malloc'd UTF-8).
char* velmo_web_action_text();
// Pointer shapes: 32 x 32 RGBA pixels with a hot spot, made into a CSS cursor; shown over
// the board (0: the arrow).
void velmo_web_make_pointer(int id, const uint8_t* rgba, int hot_x, int hot_y);
void velmo_web_set_pointer(int id);
}

namespace velmo {

// Kinds of the page's input events (web_library.js, VelmoPage.input).
enum WebInput : int {
  kWebKey = 1,      // keysym from the key's character, keysym from its position, down, character
  kWebPointer = 2,  // x, y, held buttons
  kWebButton = 3,   // x, y, button, 0 press / 1 release / 2 second press
  kWebFocus = 4,    // 1 in, 0 out
  kWebQuit = 5,     // the page closes the program (as closing the window)
  kWebControl = 6,  // action (WebWidgetAction), item, value; the text with velmo_web_action_text
};

struct WebWindow : HeadlessBackend {
  Platform* platform = nullptr;  // for the controls' model
  bool virtual_time = false;
  double deadline = 0;    // realtime: when the next tick is due (page clock, ms)
  double last_yield = 0;  // when the engine last gave the browser a turn
};

namespace {

int g_tick_ms = 55;

// A busy program gives the page a turn this often (ms).
constexpr double kYieldEveryMs = 12;

WebWindow& of(void* self) { return *static_cast<WebWindow*>(static_cast<HeadlessBackend*>(self)); }
const EventOps& headless_events() { return *headless_event_ops(); }
const WindowOps& headless_window() { return *headless_window_ops(); }

void give_turn(WebWindow& w, double wait_ms) {
  velmo_web_wait(wait_ms);
  w.last_yield = velmo_web_now();
}

void maybe_give_turn(WebWindow& w) {
  if (velmo_web_now() - w.last_yield >= kYieldEveryMs) give_turn(w, 0);
}

// The table's key for a key of the page: by its character, else by its position.
const KeyInfo* key_of(uint32_t by_char, uint32_t by_position) {
  if (by_char)
    if (const KeyInfo* k = key_by_keysym(by_char)) return k;
  return by_position ? key_by_keysym(by_position) : nullptr;
}

// Takes what the page has queued into the backend's queue.
void take_page_input(WebWindow& w) {
  int32_t v[4];
  while (int kind = velmo_web_next_input(v)) {
    switch (kind) {
      case kWebKey: {
        const KeyInfo* k = key_of(uint32_t(v[0]), uint32_t(v[1]));
        if (k) headless_key(w, k->keysym, v[2] != 0);
        if (v[2] && v[3]) w.queue.push_back(input_event(InputKind::character, v[3]));
        break;
      }
      case kWebPointer:
        w.input.pointer_x = v[0];
        w.input.pointer_y = v[1];
        w.input.buttons = v[2];
        w.queue.push_back(input_event(InputKind::pointer, v[0], v[1], v[2]));
        break;
      case kWebButton: {
        const int32_t b = v[2];
        InputKind k = v[3] == 1 ? InputKind::button_up : v[3] == 2 ? InputKind::button_double : InputKind::button_down;
        w.input.buttons = v[3] == 1 ? (w.input.buttons & ~b) : (w.input.buttons | b);
        w.input.pointer_x = v[0];
        w.input.pointer_y = v[1];
        w.queue.push_back(input_event(k, v[0], v[1], b | w.input.buttons << 8));
        break;
      }
      case kWebFocus:
        if (!v[0]) w.input.held.clear();
        w.queue.push_back(input_event(v[0] ? InputKind::focus_in : InputKind::focus_out));
        break;
      case kWebQuit: w.quit_posted = true; break;
      case kWebControl: {
        std::string text;
        if (v[0] == kWebEnter)
          if (char* t = velmo_web_action_text()) {
            text = t;
            free(t);
          }
        if (w.platform) web_widget_action(*w.platform, v[0], v[1], v[2], text);
        break;
      }
      default: break;
    }
  }
}

// --- event queue and timer ---

void start_timer(void* self, int period_ms) {
  WebWindow& w = of(self);
  headless_events().start_timer(self, period_ms);
  g_tick_ms = w.period_ms;
  w.deadline = velmo_web_now() + w.period_ms;
}

void stop_timer(void* self) { headless_events().stop_timer(self); }

bool timer_pending(void* self) {
  WebWindow& w = of(self);
  if (w.virtual_time) return headless_events().timer_pending(self);
  maybe_give_turn(w);
  return w.timer_running && velmo_web_now() >= w.deadline;
}

bool next_event(void* self, bool wait, PlatformEvent& out) {
  WebWindow& w = of(self);
  if (w.virtual_time) {
    // The headless rules, with a turn for the page now and then.
    maybe_give_turn(w);
    take_page_input(w);
    return headless_events().next_event(self, wait, out);
  }
  for (;;) {
    take_page_input(w);
    if (!w.queue.empty()) {
      out = w.queue.front();
      w.queue.pop_front();
      return true;
    }
    if (w.quit_posted && !w.quit_taken) {
      w.quit_taken = true;
      out = PlatformEvent{EventKind::quit};
      return true;
    }
    const double now = velmo_web_now();
    if (w.timer_running && now >= w.deadline) {
      ++w.timer_events;
      w.deadline += w.period_ms;
      // A run that fell behind by more than a period gets one tick, not a burst.
      if (w.deadline <= now) w.deadline = now + w.period_ms;
      out = PlatformEvent{EventKind::timer};
      maybe_give_turn(w);
      return true;
    }
    if (!wait) {
      maybe_give_turn(w);
      return false;
    }
    // Without a timer nothing would ever come but the page's input.
    give_turn(w, w.timer_running ? w.deadline - now : 1000);
  }
}

void post_quit(void* self) { of(self).quit_posted = true; }

const EventOps kEvents = {start_timer, stop_timer, timer_pending, next_event, post_quit};

// --- window: the headless frame, shown on the canvas ---

void set_caption(void* self, const std::string& t) {
  headless_window().set_caption(self, t);
  velmo_web_caption(t.c_str());
}
void set_status_text(void* self, const std::string& t) {
  headless_window().set_status_text(self, t);
  velmo_web_status(t.c_str(), of(self).status_bar_shown);
}
void show_status_bar(void* self, bool on) {
  headless_window().show_status_bar(self, on);
  velmo_web_status(of(self).status_text.c_str(), on);
}
void show_window(void* self, bool on) {
  headless_window().show_window(self, on);
  velmo_web_show(on);
}
WindowInfo info(void* self) { return headless_window().info(self); }
ScreenSizes screen_sizes(void* self) { return headless_window().screen_sizes(self); }

// The whole frame goes to the canvas whenever its size changes.
void show_frame(WebWindow& w) {
  if (!w.frame.empty()) velmo_web_present(w.frame.data(), w.client_w, w.client_h, 0, 0, w.client_w, w.client_h);
}
template <auto Op, typename... A>
void then_show(void* self, A... a) {
  WebWindow& w = of(self);
  const int cw = w.client_w, ch = w.client_h;
  (headless_window().*Op)(self, a...);
  if (cw != w.client_w || ch != w.client_h) show_frame(w);
}
void set_client_size(void* self, int cw, int ch) { then_show<&WindowOps::set_client_size>(self, cw, ch); }
void set_maximised(void* self, bool on) { then_show<&WindowOps::set_maximised>(self, on); }
void set_size_step(void* self, int sw, int sh) { headless_window().set_size_step(self, sw, sh); }
void set_palette(void* self, const uint32_t* rgb) { headless_window().set_palette(self, rgb); }

void present(void* self, const PixelBlock& b, int x, int y) {
  WebWindow& w = of(self);
  headless_window().present(self, b, x, y);
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(w.client_w, x + b.width), y1 = std::min(w.client_h, y + b.height);
  if (x1 > x0 && y1 > y0) velmo_web_present(w.frame.data(), w.client_w, w.client_h, x0, y0, x1 - x0, y1 - y0);
}

void fill(void* self, int x, int y, int fw, int fh, uint32_t rgb) {
  WebWindow& w = of(self);
  headless_window().fill(self, x, y, fw, fh, rgb);
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(w.client_w, x + fw), y1 = std::min(w.client_h, y + fh);
  if (x1 > x0 && y1 > y0) velmo_web_present(w.frame.data(), w.client_w, w.client_h, x0, y0, x1 - x0, y1 - y0);
}

std::vector<DisplayMode> display_modes(void* self) { return headless_window().display_modes(self); }
bool enter_fullscreen(void* self, DisplayMode m) {
  WebWindow& w = of(self);
  if (!headless_window().enter_fullscreen(self, m)) return false;
  velmo_web_fullscreen(1);
  show_frame(w);
  return true;
}
void leave_fullscreen(void* self) {
  headless_window().leave_fullscreen(self);
  velmo_web_fullscreen(0);
  show_frame(of(self));
}
// A page cannot read the screen around it.
bool client_to_screen(void*, int&, int&) { return false; }
bool capture_screen(void*, int, int, int, int, std::vector<uint8_t>&) { return false; }

const WindowOps kWindow = {set_caption,      set_status_text,  show_status_bar, show_window,     info,
                           screen_sizes,     set_client_size,  set_maximised,   set_size_step,   set_palette,
                           present,          fill,             display_modes,   enter_fullscreen, leave_fullscreen,
                           client_to_screen, capture_screen};

// --- pointer shapes: the headless numbering, shown as CSS cursors ---

uintptr_t make_pointer(void* self, const PointerPlanes& planes) {
  const uintptr_t id = headless_input_ops()->make_pointer(self, planes);
  uint8_t rgba[32 * 32 * 4];
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int byte = y * 4 + x / 8, bit = 7 - x % 8;
      const bool a = (planes.and_plane[byte] >> bit) & 1, o = (planes.xor_plane[byte] >> bit) & 1;
      uint8_t* q = rgba + (y * 32 + x) * 4;
      // An inverting pixel cannot be shown by a colour cursor: it is a dim black, as on
      // the desktop.
      q[0] = q[1] = q[2] = (!a && o) ? 255 : 0;
      q[3] = a ? (o ? 160 : 0) : 255;
    }
  velmo_web_make_pointer(int(id), rgba, std::clamp(planes.hot_x, 0, 31), std::clamp(planes.hot_y, 0, 31));
  return id;
}
void set_pointer(void* self, uintptr_t shape) {
  headless_input_ops()->set_pointer(self, shape);
  velmo_web_set_pointer(int(shape));
}

InputOps web_input_ops() {
  InputOps ops = *headless_input_ops();
  ops.make_pointer = make_pointer;
  ops.set_pointer = set_pointer;
  return ops;
}
const InputOps kInput = web_input_ops();

// --- gamepads ---

bool read_gamepad(void* self, int n, JoystickRaw& out) {
  WebWindow& w = of(self);
  // A joystick the input script connected plays as scripted.
  if (n >= 0 && n < kJoystickCount && w.input.joystick_connected[n]) {
    out = w.input.joystick[n];
    return true;
  }
  int32_t v[4];
  if (!velmo_web_gamepad(n, v)) return false;
  out = JoystickRaw{};
  out.x = {-32768, 32767, v[0]};
  out.y = {-32768, 32767, v[1]};
  out.z = {-32768, 32767, v[2]};
  out.buttons = uint32_t(v[3]);
  return true;
}
const JoystickOps kGamepads = {read_gamepad, nullptr};

// --- the table ---

void close_window(void* self) { delete &of(self); }

bool open_window(Platform& p, const GtkConfig&) {
  close_platform(p);
  auto* w = new WebWindow;
  int32_t wh[2] = {0, 0};
  velmo_web_screen(wh);
  // The page's area is the screen: a maximised window or full screen fills it.
  if (wh[0] > 0 && wh[1] > 0) w->config.screen = ScreenSizes{wh[0], wh[1], wh[0], wh[1]};
  w->virtual_time = velmo_web_virtual_time() != 0;
  w->last_yield = velmo_web_now();
  HeadlessBackend* h = w;
  w->platform = &p;
  p.kind = BackendKind::web;
  p.self = h;
  p.close = close_window;
  p.events = EventQueue{h, &kEvents};
  p.window = MainWindow{h, &kWindow};
  p.input = InputDevice{h, &kInput};
  p.joysticks = JoystickDevice{h, &kGamepads};
  return true;
}

unsigned long no_window_id(Platform&) { return 0; }
void settle(Platform&, int) {}
bool capture_client(Platform& p, std::vector<uint32_t>& rgb, int& cw, int& ch) {
  HeadlessBackend* h = headless_backend(p);
  if (!h) return false;
  rgb = h->frame;
  cw = h->client_w;
  ch = h->client_h;
  return true;
}
bool no_screen(Platform&, int, int, int, int, std::vector<uint32_t>&) { return false; }
bool message_box(const std::string& caption, const std::string& text) {
  return velmo_web_message_box(caption.c_str(), text.c_str()) != 0;
}
Widgets widgets(Platform& p) { return web_widgets(p); }

const GtkBackendTable kTable = {open_window, no_window_id, settle, capture_client, no_screen, message_box,
                                widgets,     true};

}  // namespace

const void* web_window_table() { return &kTable; }

int web_tick_ms() { return g_tick_ms; }

}  // namespace velmo
