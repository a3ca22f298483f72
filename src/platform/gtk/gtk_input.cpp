#include "platform/gtk/gtk_input.hpp"

#ifdef GDK_WINDOWING_X11
#include <dlfcn.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <vector>

#include "platform/keysyms.hpp"

namespace velmo {

struct GtkInput {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkInputHost host;
  std::vector<uint32_t> shifts_down;  // keysyms of the Shift keys held
  std::vector<uint32_t> keys_down;    // keysyms of every key held
  bool insert = false;                // the display server keeps no Insert state
  // A toggle the program set and the server cannot (or has not yet) set: what is reported
  // until the user presses that key.
  int override_state[size_t(Toggle::count)] = {-1, -1, -1, -1};
  gulong keymap_handler = 0;
};

namespace {

GtkInput& of(void* self) { return *static_cast<GtkInput*>(self); }

GdkKeymap* keymap() { return gdk_keymap_get_for_display(gdk_display_get_default()); }

bool server_toggle(Toggle t) {
  switch (t) {
    case Toggle::caps_lock: return gdk_keymap_get_caps_lock_state(keymap());
    case Toggle::num_lock: return gdk_keymap_get_num_lock_state(keymap());
    case Toggle::scroll_lock: return gdk_keymap_get_scroll_lock_state(keymap());
    default: return false;
  }
}

// Auto-repeats of a toggle key do not flip it again.
bool was_down(const GtkInput& in, uint32_t keysym) {
  return std::find(in.keys_down.begin(), in.keys_down.end(), keysym) != in.keys_down.end();
}
void track_down(GtkInput& in, uint32_t keysym, bool down) {
  auto& k = in.keys_down;
  k.erase(std::remove(k.begin(), k.end(), keysym), k.end());
  if (down) k.push_back(keysym);
}

// The server's Caps Lock and Num Lock have changed: they are what is reported again.
void on_keymap_state(GdkKeymap*, gpointer self) {
  GtkInput& in = of(self);
  for (Toggle t : {Toggle::caps_lock, Toggle::num_lock}) {
    int& o = in.override_state[size_t(t)];
    if (o >= 0 && (o == 1) == server_toggle(t)) o = -1;
  }
}

Toggle toggle_of(uint32_t keysym) {
  switch (keysym) {
    case 0xFFE5: return Toggle::caps_lock;
    case 0xFF14: return Toggle::scroll_lock;
    case 0xFF63: return Toggle::insert;
    case 0xFF7F: return Toggle::num_lock;
    default: return Toggle::count;
  }
}

// The table's key for a GDK key event: by keysym (a shifted letter by its small one), else
// by the key's position.
const KeyInfo* key_of(const GdkEventKey* e) {
  if (const KeyInfo* k = key_by_keysym(e->keyval)) return k;
  if (const KeyInfo* k = key_by_keysym(gdk_keyval_to_lower(e->keyval))) return k;
  return key_by_keycode(e->hardware_keycode);
}

// The character a key press types, as Windows translates it; 0 for none.
uint32_t char_of(const GdkEventKey* e, const KeyInfo* k) {
  const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  if (k) {
    switch (k->keysym) {
      case 0xFF0D: case 0xFF8D: return 13;
      case 0xFF09: case 0xFE20: return 9;
      case 0xFF08: return 8;
      case 0xFF1B: return 27;
      default: break;
    }
  }
  uint32_t c = gdk_keyval_to_unicode(e->keyval);
  if (c == 0 || c == 0x7F) return 0;
  if (ctrl && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return c & 31;
  if (c < 32) return 0;
  return c;
}

gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer self) {
  GtkInput& in = of(self);
  const bool down = e->type == GDK_KEY_PRESS;
  const KeyInfo* k = key_of(e);
  bool consumed = false;
  if (k) {
    if (k->vk == 16) {
      auto& s = in.shifts_down;
      s.erase(std::remove(s.begin(), s.end(), k->keysym), s.end());
      if (down) s.push_back(k->keysym);
    }
    if (down && !was_down(in, k->keysym)) {
      // The press flips the toggle; the server's news of it comes after the key event, and
      // the state must be right when the key is seen.
      Toggle t = toggle_of(k->keysym);
      if (t == Toggle::insert) in.insert = !in.insert;
      else if (t != Toggle::count) in.override_state[size_t(t)] = server_toggle(t) ? 0 : 1;
    }
    track_down(in, k->keysym, down);
    int32_t flags = key_event_flags(*k);
    const bool alt = (e->state & GDK_MOD1_MASK) != 0, ctrl = (e->state & GDK_CONTROL_MASK) != 0;
    if ((alt && !ctrl) || k->vk == 121) flags |= kKeySystem;
    in.host.post(in.host.owner, input_event(down ? InputKind::key_down : InputKind::key_up, k->vk, flags,
                                            int32_t(k->keysym)));
    // Alt, F10 and Alt+Enter reach no menu and no widget.
    consumed = k->vk == 18 || k->vk == 121 || (k->vk == 13 && (flags & kKeySystem));
  }
  if (down && !consumed)
    if (uint32_t c = char_of(e, k)) in.host.post(in.host.owner, input_event(InputKind::character, int32_t(c)));
  return consumed;
}

int32_t held_buttons(guint state) {
  return ((state & GDK_BUTTON1_MASK) ? kButtonLeft : 0) | ((state & GDK_BUTTON3_MASK) ? kButtonRight : 0);
}

int32_t button_of(guint b) { return b == 1 ? kButtonLeft : b == 3 ? kButtonRight : 0; }

gboolean on_button(GtkWidget*, GdkEventButton* e, gpointer self) {
  GtkInput& in = of(self);
  const int32_t b = button_of(e->button);
  if (!b || e->type == GDK_3BUTTON_PRESS) return FALSE;
  int x = 0, y = 0;
  in.host.to_client(in.host.owner, e->x, e->y, x, y);
  int32_t held = held_buttons(e->state);
  InputKind k = InputKind::button_down;
  if (e->type == GDK_BUTTON_RELEASE) {
    held &= ~b;
    k = InputKind::button_up;
  } else {
    held |= b;
    if (e->type == GDK_2BUTTON_PRESS) k = InputKind::button_double;
  }
  in.host.post(in.host.owner, input_event(k, x, y, b | held << 8));
  return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  GtkInput& in = of(self);
  int x = 0, y = 0;
  in.host.to_client(in.host.owner, e->x, e->y, x, y);
  in.host.post(in.host.owner, input_event(InputKind::pointer, x, y, held_buttons(e->state)));
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer self) {
  GtkInput& in = of(self);
  if (!e->in) {
    in.shifts_down.clear();
    in.keys_down.clear();
  }
  in.host.post(in.host.owner, input_event(e->in ? InputKind::focus_in : InputKind::focus_out));
  return FALSE;
}

// --- operations ---

bool toggle_state(void* self, Toggle t) {
  GtkInput& in = of(self);
  if (t >= Toggle::count) return false;
  if (in.override_state[size_t(t)] >= 0) return in.override_state[size_t(t)] == 1;
  return t == Toggle::insert ? in.insert : server_toggle(t);
}

// Caps Lock and Num Lock are locked modifiers of the X keyboard, which a client may set;
// Scroll Lock usually is no modifier, and the server keeps no Insert state.
bool set_server_lock(Toggle t, bool on) {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display) || (t != Toggle::caps_lock && t != Toggle::num_lock)) return false;
  using Lock = int (*)(Display*, unsigned, unsigned, unsigned);
  using ToMods = unsigned (*)(Display*, unsigned long);
  static auto lock = reinterpret_cast<Lock>(dlsym(RTLD_DEFAULT, "XkbLockModifiers"));
  static auto to_mods = reinterpret_cast<ToMods>(dlsym(RTLD_DEFAULT, "XkbKeysymToModifiers"));
  if (!lock || !to_mods) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const unsigned mask = t == Toggle::caps_lock ? LockMask : to_mods(x, 0xFF7F);
  if (!mask) return false;
  constexpr unsigned kCoreKeyboard = 0x100;
  if (!lock(x, kCoreKeyboard, mask, on ? mask : 0)) return false;
  gdk_display_flush(display);
  return true;
#else
  (void)t;
  (void)on;
  return false;
#endif
}

void set_toggle(void* self, Toggle t, bool on) {
  GtkInput& in = of(self);
  if (t >= Toggle::count) return;
  if (t == Toggle::insert) {
    in.insert = on;
    return;
  }
  set_server_lock(t, on);
  // The server's news comes later (or never): until the key is pressed, the program's
  // value is the one reported.
  in.override_state[size_t(t)] = on ? 1 : 0;
}

bool shift_down(void* self) { return !of(self).shifts_down.empty(); }

bool pointer_position(void* self, int& x, int& y) {
  GtkInput& in = of(self);
  GdkWindow* w = in.area ? gtk_widget_get_window(in.area) : nullptr;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!w || !pointer) return false;
  double lx = 0, ly = 0;
  gdk_window_get_device_position_double(w, pointer, &lx, &ly, nullptr);
  in.host.to_client(in.host.owner, lx, ly, x, y);
  return true;
}

uintptr_t make_pointer(void*, const PointerPlanes& p) {
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  if (!pix) return 0;
  guchar* px = gdk_pixbuf_get_pixels(pix);
  const int stride = gdk_pixbuf_get_rowstride(pix);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int byte = y * 4 + x / 8, bit = 7 - x % 8;
      const bool a = (p.and_plane[byte] >> bit) & 1, o = (p.xor_plane[byte] >> bit) & 1;
      guchar* q = px + y * stride + x * 4;
      // An inverting pixel cannot be shown by a colour pointer: it is a dim black.
      const guchar v = (!a && o) ? 255 : 0, alpha = a ? (o ? 160 : 0) : 255;
      q[0] = q[1] = q[2] = v;
      q[3] = alpha;
    }
  GdkCursor* c = gdk_cursor_new_from_pixbuf(gdk_display_get_default(), pix, std::clamp(p.hot_x, 0, 31),
                                            std::clamp(p.hot_y, 0, 31));
  g_object_unref(pix);
  return reinterpret_cast<uintptr_t>(c);
}

void set_pointer(void* self, uintptr_t shape) {
  GtkInput& in = of(self);
  GdkWindow* w = in.area ? gtk_widget_get_window(in.area) : nullptr;
  if (w) gdk_window_set_cursor(w, reinterpret_cast<GdkCursor*>(shape));
}

void free_pointer(void*, uintptr_t shape) {
  if (shape) g_object_unref(reinterpret_cast<GdkCursor*>(shape));
}

const InputOps kOps = {toggle_state, set_toggle, shift_down, pointer_position, make_pointer, set_pointer, free_pointer};

}  // namespace

GtkInput* gtk_input_open(GtkWidget* window, GtkWidget* area, const GtkInputHost& host) {
  auto* in = new GtkInput;
  in->window = window;
  in->area = area;
  in->host = host;
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), in);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), in);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), in);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), in);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), in);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), in);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), in);
  in->keymap_handler = g_signal_connect(keymap(), "state-changed", G_CALLBACK(on_keymap_state), in);
  return in;
}

// After the window is gone; the keymap lives on with the display.
void gtk_input_close(GtkInput* in) {
  if (!in) return;
  if (in->keymap_handler) g_signal_handler_disconnect(keymap(), in->keymap_handler);
  delete in;
}

const InputOps* gtk_input_ops() { return &kOps; }

}  // namespace velmo
