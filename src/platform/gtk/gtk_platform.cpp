#include "platform/gtk/gtk_platform.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_widgets.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <dlfcn.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/gtk/gtk_input.hpp"

namespace velmo {
namespace {

constexpr uint32_t kFaceColour = 0xF0F0F0;  // the client area outside what was presented

struct GtkBackend {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* overlay = nullptr;   // the area, with the controls' layer over it
  GtkWidget* controls = nullptr;  // a GtkFixed, made when the first control is
  guint status_context = 0;
  bool closing = false;

  // What the engine sees and draws into: device pixels, the mode size in full screen.
  cairo_surface_t* frame = nullptr;
  int frame_w = 0, frame_h = 0;
  int client_w = 0, client_h = 0;
  int alloc_w = 0, alloc_h = 0;  // drawing area in device pixels
  int scale = 1;
  uint32_t palette[256] = {};

  bool visible = false, maximised = false, minimised = false;
  bool status_shown = false;
  bool fullscreen = false, fullscreen_by_hand = false;
  DisplayMode mode;
  int normal_x = 0, normal_y = 0, normal_lw = 0, normal_lh = 0;  // logical, for the hand-made full screen
  int step_w = 1, step_h = 1;

  // A size the engine asked for: allocations until it arrives (or for a short while) are
  // the window manager's answer to it, not the user dragging the frame.
  gint64 request_until_us = 0;
  int request_w = 0, request_h = 0;          // client, device pixels
  int request_win_w = 0, request_win_h = 0;  // whole window, logical pixels

  std::deque<PlatformEvent> queue;
  bool quit_posted = false, quit_taken = false;
  bool timer_running = false;
  gint64 period_us = 55000;
  gint64 deadline_us = 0;
  GSource* wake = nullptr;
  GtkInput* input = nullptr;  // keyboard and pointer (gtk_input.cpp)
};

GtkBackend& of(void* self) { return *static_cast<GtkBackend*>(self); }

#ifdef GDK_WINDOWING_X11
// Another client may destroy the main window (xdotool windowclose and its kin). Until that
// news reaches us, requests already sent for the window fail, and so do those for what was
// being made from it (a pixmap, then a picture of that pixmap); GDK ends the process on an
// error that none of its traps expects. From the first error about the main window on,
// errors are dropped where the display turns them from wire form into events, beneath
// GDK's handler and its traps, so the run ends as for any close. Until then every error
// goes on as before.
using WireToError = int (*)(Display*, XErrorEvent*, void*);  // Bool proc(display, event, xError*)
using SetWireToError = WireToError (*)(Display*, int, WireToError);
constexpr int kErrorCodes = 256;
WireToError g_next_wire_error[kErrorCodes] = {};
unsigned long g_main_xid = 0;  // the main window from its creation until the backend closes
bool g_main_window_lost = false;

int keep_x_error(Display* display, XErrorEvent* e, void* wire) {
  if (g_main_xid != 0 && e->resourceid == g_main_xid && (e->error_code == BadWindow || e->error_code == BadDrawable))
    g_main_window_lost = true;
  if (g_main_window_lost) return False;
  WireToError next = g_next_wire_error[e->error_code];
  return next ? next(display, e, wire) : True;
}

void watch_main_window(GtkWidget* window) {
  GdkWindow* w = gtk_widget_get_window(window);
  if (!w || !GDK_IS_X11_WINDOW(w)) return;
  g_main_xid = gdk_x11_window_get_xid(w);
  g_main_window_lost = false;
  // Once for the process's one display. Xlib is in the process through GDK; the hook is
  // looked up at run time so that the engine needs no link of its own to it.
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto set = reinterpret_cast<SetWireToError>(dlsym(RTLD_DEFAULT, "XESetWireToError"));
  if (!set) return;
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(w));
  for (int code = 1; code < kErrorCodes; ++code) g_next_wire_error[code] = set(display, code, keep_x_error);
}

// After the window is destroyed: the errors of every request made so far have arrived.
void forget_main_window() {
  if (g_main_xid == 0) return;
  gdk_display_sync(gdk_display_get_default());
  g_main_xid = 0;
  g_main_window_lost = false;
}
#endif

void expect_size(GtkBackend& g, int w, int h) {
  g.request_w = w;
  g.request_h = h;
  g.request_until_us = g_get_monotonic_time() + 300000;
}

void post(GtkBackend& g, PlatformEvent e) {
  g.queue.push_back(e);
  g_main_context_wakeup(nullptr);
}

// --- frame surface ---

void fill_surface(cairo_surface_t* s, uint32_t rgb) {
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void ensure_frame(GtkBackend& g, int w, int h, uint32_t fill) {
  w = std::max(1, w);
  h = std::max(1, h);
  if (g.frame && g.frame_w == w && g.frame_h == h) return;
  cairo_surface_t* next = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  fill_surface(next, fill);
  if (g.frame) {
    cairo_t* cr = cairo_create(next);
    cairo_set_source_surface(cr, g.frame, 0, 0);
    cairo_rectangle(cr, 0, 0, std::min(w, g.frame_w), std::min(h, g.frame_h));
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(g.frame);
  }
  cairo_surface_set_device_scale(next, g.scale, g.scale);
  g.frame = next;
  g.frame_w = w;
  g.frame_h = h;
}

// Whole multiple of the mode that fits the drawing area, and where it goes.
void fullscreen_placement(const GtkBackend& g, int& k, int& x, int& y) {
  k = std::max(1, std::min(g.alloc_w / std::max(1, g.mode.width), g.alloc_h / std::max(1, g.mode.height)));
  x = (g.alloc_w - g.mode.width * k) / 2;
  y = (g.alloc_h - g.mode.height * k) / 2;
}

// --- input ---

void post_input(void* self, const PlatformEvent& e) { post(of(self), e); }

// Drawing-area position to client device pixels; in full screen through the letterbox.
void area_to_client(void* self, double lx, double ly, int& x, int& y) {
  GtkBackend& g = of(self);
  double dx = lx * g.scale, dy = ly * g.scale;
  if (g.fullscreen) {
    int k = 1, px = 0, py = 0;
    fullscreen_placement(g, k, px, py);
    dx = (dx - px) / k;
    dy = (dy - py) / k;
  }
  x = int(std::clamp(std::floor(dx), -1e9, 1e9));
  y = int(std::clamp(std::floor(dy), -1e9, 1e9));
}

// --- signals ---

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
  GtkBackend& g = of(self);
  if (!g.frame) return TRUE;
  cairo_save(cr);
  if (g.fullscreen) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    int k = 1, x = 0, y = 0;
    fullscreen_placement(g, k, x, y);
    cairo_translate(cr, double(x) / g.scale, double(y) / g.scale);
    cairo_scale(cr, k, k);
    cairo_rectangle(cr, 0, 0, double(g.frame_w) / g.scale, double(g.frame_h) / g.scale);
    cairo_clip(cr);
  } else {
    cairo_set_source_rgb(cr, 240 / 255.0, 240 / 255.0, 240 / 255.0);
    cairo_paint(cr);
  }
  cairo_set_source_surface(cr, g.frame, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

void on_size_allocate(GtkWidget*, GdkRectangle* a, gpointer self) {
  GtkBackend& g = of(self);
  int w = a->width * g.scale, h = a->height * g.scale;
  if (w == g.alloc_w && h == g.alloc_h) return;
  g.alloc_w = w;
  g.alloc_h = h;
  if (g.fullscreen) {
    if (g.area) gtk_widget_queue_draw(g.area);
    return;
  }
  // Our own requests (and whatever the window manager made of them) are no user drag.
  bool by_user = g_get_monotonic_time() >= g.request_until_us;
  if (w == g.request_w && h == g.request_h) g.request_until_us = 0;
  if (w == g.client_w && h == g.client_h) {
    if (!by_user) post(g, PlatformEvent{EventKind::resized, 0});
    return;
  }
  g.client_w = w;
  g.client_h = h;
  ensure_frame(g, w, h, kFaceColour);
  post(g, PlatformEvent{EventKind::resized, by_user ? 1 : 0});
}

// After the window has allocated its children: once it has the size we asked for, every
// later change comes from outside.
void on_window_allocated(GtkWidget*, GdkRectangle* a, gpointer self) {
  GtkBackend& g = of(self);
  if (a->width == g.request_win_w && a->height == g.request_win_h) g.request_until_us = 0;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  GtkBackend& g = of(self);
  bool was_max = g.maximised, was_min = g.minimised;
  g.maximised = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  g.minimised = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (was_max != g.maximised || was_min != g.minimised) post(g, PlatformEvent{EventKind::resized, 0});
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  of(self).quit_posted = true;
  return TRUE;  // the window stays until the run ends
}

void on_destroy(GtkWidget*, gpointer self) {
  GtkBackend& g = of(self);
  g.window = g.area = g.status = g.overlay = g.controls = nullptr;
  g.visible = false;
  if (!g.closing) g.quit_posted = true;
}

void on_scale_changed(GObject*, GParamSpec*, gpointer self) {
  GtkBackend& g = of(self);
  if (!g.window) return;
  int s = std::max(1, gtk_widget_get_scale_factor(g.window));
  if (s == g.scale) return;
  g.scale = s;
  if (g.frame) cairo_surface_set_device_scale(g.frame, s, s);
  post(g, PlatformEvent{EventKind::resized, 0});
}

gboolean wake_dispatch(GSource* source, GSourceFunc, gpointer) {
  g_source_set_ready_time(source, -1);  // re-armed when the tick is taken
  return G_SOURCE_CONTINUE;
}

GSourceFuncs kWakeFuncs = {nullptr, nullptr, wake_dispatch, nullptr, nullptr, nullptr};

// --- event queue and timer ---

void start_timer(void* self, int period_ms) {
  GtkBackend& g = of(self);
  g.period_us = gint64(std::max(1, period_ms)) * 1000;
  g.deadline_us = g_get_monotonic_time() + g.period_us;
  g.timer_running = true;
  if (!g.wake) {
    g.wake = g_source_new(&kWakeFuncs, sizeof(GSource));
    g_source_attach(g.wake, nullptr);
  }
  g_source_set_ready_time(g.wake, g.deadline_us);
}

void stop_timer(void* self) {
  GtkBackend& g = of(self);
  g.timer_running = false;
  if (g.wake) g_source_set_ready_time(g.wake, -1);
}

bool timer_due(const GtkBackend& g) { return g.timer_running && g_get_monotonic_time() >= g.deadline_us; }

bool timer_pending(void* self) { return timer_due(of(self)); }

bool next_event(void* self, bool wait, PlatformEvent& out) {
  GtkBackend& g = of(self);
  for (int spins = 0;; ++spins) {
    if (!g.queue.empty()) {
      out = g.queue.front();
      g.queue.pop_front();
      return true;
    }
    if (g.quit_posted && !g.quit_taken) {
      g.quit_taken = true;
      out = PlatformEvent{EventKind::quit};
      return true;
    }
    if (timer_due(g)) {
      gint64 now = g_get_monotonic_time();
      g.deadline_us += g.period_us;
      if (g.deadline_us <= now) g.deadline_us = now + g.period_us;  // one tick, not a burst
      g_source_set_ready_time(g.wake, g.deadline_us);
      out = PlatformEvent{EventKind::timer};
      return true;
    }
    if (spins < 64 && g_main_context_pending(nullptr)) {
      g_main_context_iteration(nullptr, FALSE);
      continue;
    }
    if (!wait || !g.timer_running) return false;
    g_main_context_iteration(nullptr, TRUE);  // sleeps until GTK or the timer has something
  }
}

void post_quit(void* self) {
  of(self).quit_posted = true;
  g_main_context_wakeup(nullptr);
}

const EventOps kGtkEvents = {start_timer, stop_timer, timer_pending, next_event, post_quit};

// --- window ---

int status_bar_height(GtkBackend& g) {
  if (!g.status) return 0;
  int min = 0, nat = 0;
  gtk_widget_get_preferred_height(g.status, &min, &nat);
  return std::max(min, nat);
}

void resize_to_client(GtkBackend& g, int lw, int lh) {
  if (!g.window) return;
  g.request_win_w = std::max(1, lw);
  g.request_win_h = std::max(1, lh) + (g.status_shown ? status_bar_height(g) : 0);
  gtk_window_resize(GTK_WINDOW(g.window), g.request_win_w, g.request_win_h);
}

void set_caption(void* self, const std::string& t) {
  GtkBackend& g = of(self);
  if (g.window) gtk_window_set_title(GTK_WINDOW(g.window), t.c_str());
}

void set_status_text(void* self, const std::string& t) {
  GtkBackend& g = of(self);
  if (!g.status) return;
  gtk_statusbar_remove_all(GTK_STATUSBAR(g.status), g.status_context);
  gtk_statusbar_push(GTK_STATUSBAR(g.status), g.status_context, t.c_str());
}

void apply_size_hints(GtkBackend& g);

void show_status_bar(void* self, bool on) {
  GtkBackend& g = of(self);
  if (!g.status || on == g.status_shown) return;
  g.status_shown = on;
  if (on) gtk_widget_show(g.status);
  else gtk_widget_hide(g.status);
  if (g.fullscreen) return;
  apply_size_hints(g);
  // The window grows or shrinks by the bar; the board keeps its client area.
  expect_size(g, g.client_w, g.client_h);
  resize_to_client(g, (g.client_w + g.scale - 1) / g.scale, (g.client_h + g.scale - 1) / g.scale);
}

void show_window(void* self, bool on) {
  GtkBackend& g = of(self);
  if (!g.window || on == g.visible) return;
  g.visible = on;
  if (!on) {
    gtk_widget_hide(g.window);
    return;
  }
  // Presenting a hidden window only maps it; presenting the mapped window gives it the
  // keyboard focus as well (through the window manager when there is one).
  gtk_window_present(GTK_WINDOW(g.window));
  gtk_window_present(GTK_WINDOW(g.window));
}

WindowInfo info(void* self) {
  GtkBackend& g = of(self);
  WindowInfo i;
  i.client_w = g.fullscreen ? g.mode.width : g.client_w;
  i.client_h = g.fullscreen ? g.mode.height : g.client_h;
  i.maximised = g.maximised;
  i.minimised = g.minimised;
  i.visible = g.visible;
  i.device_scale = g.scale;
  return i;
}

GdkMonitor* current_monitor(GtkBackend& g) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* w = g.window ? gtk_widget_get_window(g.window) : nullptr;
  GdkMonitor* m = w ? gdk_display_get_monitor_at_window(display, w) : nullptr;
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

ScreenSizes screen_sizes(void* self) {
  GtkBackend& g = of(self);
  ScreenSizes s;
  if (GdkMonitor* m = current_monitor(g)) {
    GdkRectangle geo{}, work{};
    gdk_monitor_get_geometry(m, &geo);
    gdk_monitor_get_workarea(m, &work);
    s.screen_w = geo.width * g.scale;
    s.screen_h = geo.height * g.scale;
    s.full_w = work.width * g.scale;
    s.full_h = work.height * g.scale;
  }
  return s;
}

void set_client_size(void* self, int w, int h) {
  GtkBackend& g = of(self);
  int lw = (std::max(1, w) + g.scale - 1) / g.scale, lh = (std::max(1, h) + g.scale - 1) / g.scale;
  if (g.fullscreen) {
    g.normal_lw = lw;
    g.normal_lh = lh;
    return;
  }
  g.client_w = lw * g.scale;
  g.client_h = lh * g.scale;
  ensure_frame(g, g.client_w, g.client_h, kFaceColour);
  if (g.alloc_w != g.client_w || g.alloc_h != g.client_h) expect_size(g, g.client_w, g.client_h);
  if (g.window) gtk_window_set_default_size(GTK_WINDOW(g.window), lw, lh);
  resize_to_client(g, lw, lh);
}

void set_maximised(void* self, bool on) {
  GtkBackend& g = of(self);
  if (!g.window) return;
  if (on) gtk_window_maximize(GTK_WINDOW(g.window));
  else gtk_window_unmaximize(GTK_WINDOW(g.window));
}

// Size steps for a window manager, counted from the window's size less the board. GTK
// holds its own resize requests to these too, so they must follow the status bar.
void apply_size_hints(GtkBackend& g) {
  if (!g.window || g.step_w % g.scale || g.step_h % g.scale) return;
  GdkGeometry geo{};
  geo.base_width = 0;
  geo.base_height = g.status_shown ? status_bar_height(g) : 0;
  geo.min_width = g.step_w / g.scale;
  geo.min_height = geo.base_height + g.step_h / g.scale;
  geo.width_inc = g.step_w / g.scale;
  geo.height_inc = g.step_h / g.scale;
  gtk_window_set_geometry_hints(GTK_WINDOW(g.window), g.area, &geo,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_BASE_SIZE | GDK_HINT_RESIZE_INC));
}

void set_size_step(void* self, int w, int h) {
  GtkBackend& g = of(self);
  g.step_w = std::max(1, w);
  g.step_h = std::max(1, h);
  apply_size_hints(g);
}

void set_palette(void* self, const uint32_t* rgb) { std::copy_n(rgb, 256, of(self).palette); }

void queue_draw_device(GtkBackend& g, int x, int y, int w, int h) {
  if (!g.area) return;
  if (g.fullscreen) {
    gtk_widget_queue_draw(g.area);
    return;
  }
  int x0 = x / g.scale, y0 = y / g.scale;
  int x1 = (x + w + g.scale - 1) / g.scale, y1 = (y + h + g.scale - 1) / g.scale;
  gtk_widget_queue_draw_area(g.area, x0, y0, x1 - x0, y1 - y0);
}

void present(void* self, const PixelBlock& b, int x, int y) {
  GtkBackend& g = of(self);
  if (!g.frame) return;
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(g.frame_w, x + b.width), y1 = std::min(g.frame_h, y + b.height);
  if (x0 >= x1 || y0 >= y1) return;
  cairo_surface_flush(g.frame);
  unsigned char* data = cairo_image_surface_get_data(g.frame);
  int stride = cairo_image_surface_get_stride(g.frame);
  for (int cy = y0; cy < y1; ++cy) {
    const uint8_t* src = b.first_row + ptrdiff_t(cy - y) * b.stride + (x0 - x);
    auto* dst = reinterpret_cast<uint32_t*>(data + ptrdiff_t(cy) * stride) + x0;
    // A magnified board repeats its rows: a row like the one before is copied.
    if (cy > y0 && std::memcmp(src, src - b.stride, size_t(x1 - x0)) == 0) {
      std::memcpy(dst, reinterpret_cast<uint32_t*>(data + ptrdiff_t(cy - 1) * stride) + x0, size_t(x1 - x0) * 4);
      continue;
    }
    for (int cx = x0; cx < x1; ++cx) *dst++ = g.palette[*src++];
  }
  cairo_surface_mark_dirty_rectangle(g.frame, x0, y0, x1 - x0, y1 - y0);
  queue_draw_device(g, x0, y0, x1 - x0, y1 - y0);
}

void fill(void* self, int x, int y, int w, int h, uint32_t rgb) {
  GtkBackend& g = of(self);
  if (!g.frame) return;
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(g.frame_w, x + w), y1 = std::min(g.frame_h, y + h);
  if (x0 >= x1 || y0 >= y1) return;
  cairo_surface_flush(g.frame);
  unsigned char* data = cairo_image_surface_get_data(g.frame);
  int stride = cairo_image_surface_get_stride(g.frame);
  for (int cy = y0; cy < y1; ++cy) {
    auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(cy) * stride);
    std::fill(row + x0, row + x1, rgb);
  }
  cairo_surface_mark_dirty_rectangle(g.frame, x0, y0, x1 - x0, y1 - y0);
  queue_draw_device(g, x0, y0, x1 - x0, y1 - y0);
}

std::vector<DisplayMode> display_modes(void* self) {
  GtkBackend& g = of(self);
  if (!g.window) return {};
  ScreenSizes s = screen_sizes(self);
  return standard_display_modes(s.screen_w, s.screen_h);
}

// Whether a window manager will carry out a full-screen request.
bool window_manager_does_fullscreen() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display))
    return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                               gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
#endif
  return true;
}

bool enter_fullscreen(void* self, DisplayMode m) {
  GtkBackend& g = of(self);
  if (!g.window || m.width < 1 || m.height < 1) return false;
  bool first = !g.fullscreen;
  g.fullscreen = true;
  g.mode = m;
  if (g.frame) cairo_surface_destroy(g.frame);
  g.frame = nullptr;
  ensure_frame(g, m.width, m.height, 0x000000);
  if (g.status_shown) {
    gtk_widget_hide(g.status);
    g.status_shown = false;
  }
  if (first) {
    gtk_window_get_position(GTK_WINDOW(g.window), &g.normal_x, &g.normal_y);
    g.normal_lw = g.client_w / g.scale;
    g.normal_lh = g.client_h / g.scale;
    g.fullscreen_by_hand = !window_manager_does_fullscreen();
    if (g.fullscreen_by_hand) {
      // No window manager: cover the monitor ourselves.
      GdkRectangle geo{0, 0, 640, 480};
      if (GdkMonitor* mon = current_monitor(g)) gdk_monitor_get_geometry(mon, &geo);
      gtk_window_move(GTK_WINDOW(g.window), geo.x, geo.y);
      gtk_window_resize(GTK_WINDOW(g.window), geo.width, geo.height);
    } else {
      gtk_window_fullscreen(GTK_WINDOW(g.window));
    }
  }
  g.visible = true;
  gtk_window_present(GTK_WINDOW(g.window));
  gtk_widget_queue_draw(g.area);
  return true;
}

void leave_fullscreen(void* self) {
  GtkBackend& g = of(self);
  if (!g.fullscreen) return;
  g.fullscreen = false;
  g.mode = {};
  if (g.frame) cairo_surface_destroy(g.frame);
  g.frame = nullptr;
  g.client_w = g.normal_lw * g.scale;
  g.client_h = g.normal_lh * g.scale;
  ensure_frame(g, g.client_w, g.client_h, kFaceColour);
  if (!g.window) return;
  expect_size(g, g.client_w, g.client_h);
  if (g.fullscreen_by_hand) gtk_window_move(GTK_WINDOW(g.window), g.normal_x, g.normal_y);
  else gtk_window_unfullscreen(GTK_WINDOW(g.window));
  resize_to_client(g, g.normal_lw, g.normal_lh);
  gtk_widget_queue_draw(g.area);
}

// The root window can be read back only from an X server; other display servers keep the
// screen to themselves.
GdkWindow* readable_root() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) return gdk_screen_get_root_window(gdk_display_get_default_screen(display));
#endif
  return nullptr;
}

bool client_to_screen(void* self, int& x, int& y) {
  GtkBackend& g = of(self);
  if (!g.window || !g.area || !readable_root()) return false;
  GdkWindow* top = gtk_widget_get_window(g.window);
  if (!top) return false;
  int ox = 0, oy = 0, ax = 0, ay = 0;
  gdk_window_get_origin(top, &ox, &oy);
  if (!gtk_widget_translate_coordinates(g.area, g.window, 0, 0, &ax, &ay)) ax = ay = 0;
  const int64_t left = int64_t(ox + ax) * g.scale, top_y = int64_t(oy + ay) * g.scale;
  int64_t sx = x, sy = y;
  if (g.fullscreen) {
    int k = 1, px = 0, py = 0;
    fullscreen_placement(g, k, px, py);
    sx = sx * k + px;
    sy = sy * k + py;
  }
  sx += left;
  sy += top_y;
  if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) return false;
  x = int(sx);
  y = int(sy);
  return true;
}

bool capture_screen(void*, int x, int y, int w, int h, std::vector<uint8_t>& rgb) {
  GdkWindow* root = readable_root();
  if (!root || w < 1 || h < 1 || int64_t(w) * h > (int64_t(1) << 28)) return false;
  rgb.assign(size_t(w) * size_t(h) * 3, 0);
  // Device pixels of the screen; GDK measures the root window in logical ones.
  const int s = std::max(1, gdk_window_get_scale_factor(root));
  const int64_t screen_w = int64_t(gdk_window_get_width(root)) * s, screen_h = int64_t(gdk_window_get_height(root)) * s;
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + w, screen_w), y1 = std::min<int64_t>(int64_t(y) + h, screen_h);
  if (x0 >= x1 || y0 >= y1) return true;  // wholly off the screen: all black
  const int64_t lx = x0 / s, ly = y0 / s, lw = (x1 + s - 1) / s - lx, lh = (y1 + s - 1) / s - ly;
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, int(lx), int(ly), int(lw), int(lh));
  if (!pix) return false;
  // The pixbuf comes in device pixels; should it come in logical ones, each is spread out.
  const int64_t pw = gdk_pixbuf_get_width(pix), ph = gdk_pixbuf_get_height(pix);
  const int n = gdk_pixbuf_get_n_channels(pix), stride = gdk_pixbuf_get_rowstride(pix);
  const guchar* px = gdk_pixbuf_read_pixels(pix);
  if (n >= 3 && pw > 0 && ph > 0) {
    for (int64_t dy = y0; dy < y1; ++dy) {
      const int64_t py = (dy - ly * s) * ph / (lh * s);
      if (py < 0 || py >= ph) continue;
      for (int64_t dx = x0; dx < x1; ++dx) {
        const int64_t pxx = (dx - lx * s) * pw / (lw * s);
        if (pxx < 0 || pxx >= pw) continue;
        const guchar* p = px + py * stride + pxx * n;
        uint8_t* out = rgb.data() + size_t(((dy - y) * w + (dx - x)) * 3);
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
      }
    }
  }
  g_object_unref(pix);
  return true;
}

const WindowOps kGtkWindow = {set_caption,      set_status_text,  show_status_bar, show_window,      info,
                              screen_sizes,     set_client_size,  set_maximised,   set_size_step,    set_palette,
                              present,          fill,             display_modes,   enter_fullscreen, leave_fullscreen,
                              client_to_screen, capture_screen};

void close_backend(void* self) {
  auto* g = static_cast<GtkBackend*>(self);
  g->closing = true;
  if (g->wake) {
    g_source_destroy(g->wake);
    g_source_unref(g->wake);
  }
  if (g->window) gtk_widget_destroy(g->window);
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  gtk_input_close(g->input);
  if (g->frame) cairo_surface_destroy(g->frame);
  delete g;
#ifdef GDK_WINDOWING_X11
  forget_main_window();
#endif
}

bool gtk_ready() {
  static int state = 0;  // 0 not tried, 1 ready, 2 no display
  if (state == 0) {
    // The board is drawn with cairo: GDK need not load OpenGL to probe its visuals, which
    // on some displays takes as long as the rest of the start. A GDK_GL the user set is kept.
    ::setenv("GDK_GL", "disable", 0);
    state = gtk_init_check(nullptr, nullptr) ? 1 : 2;
  }
  return state == 1;
}

GtkBackend* backend_of(Platform& p) {
  return p.kind == BackendKind::gtk ? static_cast<GtkBackend*>(p.self) : nullptr;
}

void argb_to_rgb(GdkPixbuf* pix, std::vector<uint32_t>& rgb, int& w, int& h) {
  w = gdk_pixbuf_get_width(pix);
  h = gdk_pixbuf_get_height(pix);
  int n = gdk_pixbuf_get_n_channels(pix), stride = gdk_pixbuf_get_rowstride(pix);
  const guchar* px = gdk_pixbuf_read_pixels(pix);
  rgb.assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const guchar* p = px + ptrdiff_t(y) * stride + ptrdiff_t(x) * n;
      rgb[size_t(y) * size_t(w) + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
}

// `p` is empty: the engine closed what it held before.
bool open_window(Platform& p, const GtkConfig&) {
  if (!gtk_ready()) return false;
  auto* g = new GtkBackend;
  g->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!g->window) {
    delete g;
    return false;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(g->area, 1, 1);
  gtk_widget_set_hexpand(g->area, TRUE);
  gtk_widget_set_vexpand(g->area, TRUE);
  g->status = gtk_statusbar_new();
  g->status_context = gtk_statusbar_get_context_id(GTK_STATUSBAR(g->status), "velmo");
  g->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(g->overlay), g->area);
  gtk_widget_show(g->overlay);
  gtk_box_pack_start(GTK_BOX(box), g->overlay, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), g->status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(g->window), box);
  gtk_widget_show(g->area);
  gtk_widget_show(box);

  g_signal_connect(g->area, "draw", G_CALLBACK(on_draw), g);
  g_signal_connect(g->area, "size-allocate", G_CALLBACK(on_size_allocate), g);
  g_signal_connect(g->window, "window-state-event", G_CALLBACK(on_window_state), g);
  g_signal_connect_after(g->window, "size-allocate", G_CALLBACK(on_window_allocated), g);
  g_signal_connect(g->window, "delete-event", G_CALLBACK(on_delete), g);
  g_signal_connect(g->window, "destroy", G_CALLBACK(on_destroy), g);
  g_signal_connect(g->window, "notify::scale-factor", G_CALLBACK(on_scale_changed), g);

  gtk_widget_realize(g->window);
#ifdef GDK_WINDOWING_X11
  watch_main_window(g->window);
#endif
  g->scale = std::max(1, gtk_widget_get_scale_factor(g->window));
  g->input = gtk_input_open(g->window, g->area, GtkInputHost{g, post_input, area_to_client});

  p.kind = BackendKind::gtk;
  p.self = g;
  p.close = close_backend;
  p.events = EventQueue{g, &kGtkEvents};
  p.window = MainWindow{g, &kGtkWindow};
  p.input = InputDevice{g->input, gtk_input_ops()};
  return true;
}

unsigned long window_id(Platform& p) {
  GtkBackend* g = backend_of(p);
#ifdef GDK_WINDOWING_X11
  if (g && g->window) {
    GdkWindow* w = gtk_widget_get_window(g->window);
    if (w && GDK_IS_X11_WINDOW(w)) return gdk_x11_window_get_xid(w);
  }
#endif
  (void)g;
  return 0;
}

void settle(Platform& p, int ms) {
  if (!backend_of(p)) return;
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    if (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    else g_usleep(2000);
  }
  gdk_display_sync(gdk_display_get_default());
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

bool capture_client(Platform& p, std::vector<uint32_t>& rgb, int& w, int& h) {
  GtkBackend* g = backend_of(p);
  if (!g || !g->area) return false;
  GdkWindow* win = gtk_widget_get_window(g->area);
  if (!win) return false;
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(win, 0, 0, gtk_widget_get_allocated_width(g->area),
                                              gtk_widget_get_allocated_height(g->area));
  if (!pix) return false;
  argb_to_rgb(pix, rgb, w, h);
  g_object_unref(pix);
  return true;
}

bool capture_root(Platform& p, int x, int y, int w, int h, std::vector<uint32_t>& rgb) {
  if (!backend_of(p)) return false;
  GdkWindow* root = gdk_get_default_root_window();
  int s = std::max(1, gdk_window_get_scale_factor(root));
  GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, x / s, y / s, w / s, h / s);
  if (!pix) return false;
  int pw = 0, ph = 0;
  argb_to_rgb(pix, rgb, pw, ph);
  g_object_unref(pix);
  return pw == w && ph == h;
}

// A message dialog of its own, without a main window; false when no display can be opened.
bool message_box(const std::string& caption, const std::string& text) {
  if (!gtk_ready()) return false;
  GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  if (!d) return false;
  gtk_window_set_title(GTK_WINDOW(d), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  for (int i = 0; i < 100 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  return true;
}

const GtkBackendTable kTable = {open_window, window_id, settle, capture_client, capture_root, message_box,
                                gtk_widgets, false};

}  // namespace

void* gtk_platform_main_window(Platform& p) {
  GtkBackend* g = backend_of(p);
  return g ? g->window : nullptr;
}

void* gtk_platform_controls_layer(Platform& p) {
  GtkBackend* g = backend_of(p);
  if (!g || !g->overlay) return nullptr;
  if (!g->controls) {
    g->controls = gtk_fixed_new();
    gtk_overlay_add_overlay(GTK_OVERLAY(g->overlay), g->controls);
    gtk_widget_show(g->controls);
  }
  return g->controls;
}

void gtk_platform_post(Platform& p, const PlatformEvent& e) {
  if (GtkBackend* g = backend_of(p)) post(*g, e);
}

}  // namespace velmo

// The module's one entry point: the engine finds it by this name after opening the module.
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kTable; }
