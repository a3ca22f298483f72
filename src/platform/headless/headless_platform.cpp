/*
 * Carries out the platform operations on a HeadlessBackend in memory, without a display.
 * open_headless_platform makes the backend and gives the same pointer to the event, window, input
 * and joystick tables, so a resize made through one table appears as an event in another.
 * next_event feeds due script events into the queue, then hands out queued events, then a posted
 * quit, then the timer tick. The ticks taken are also the clock of the input script.
 */
#include "platform/headless/headless_platform.hpp"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <cerrno>

namespace velmo {
namespace {

HeadlessBackend& of(void* self) { return *static_cast<HeadlessBackend*>(self); }

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The deadline is absolute, so a sleep cut short by a signal can be started again without growing
// longer. clock_nanosleep returns the error number itself instead of setting errno.
void sleep_until_ns(int64_t deadline) {
  timespec ts{};
  ts.tv_sec = deadline / 1000000000;
  ts.tv_nsec = deadline % 1000000000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// --- event queue and timer ---

void start_timer(void* self, int period_ms) {
  HeadlessBackend& h = of(self);
  h.timer_running = true;
  h.period_ms = std::max(1, period_ms);
  h.checks = 0;
  if (h.config.realtime) h.next_deadline_ns = monotonic_ns() + int64_t(h.period_ms) * 1000000;
}

void stop_timer(void* self) { of(self).timer_running = false; }

// In virtual time each question counts as work: after a tick the first 63 return false, the 64th
// and later ones true until take_timer clears the count. next_event reads this count but does not
// raise it.
bool timer_pending(void* self) {
  HeadlessBackend& h = of(self);
  if (!h.timer_running) return false;
  if (h.config.realtime) return monotonic_ns() >= h.next_deadline_ns;
  if (h.checks < kHeadlessChecksPerTick) ++h.checks;
  return h.checks >= kHeadlessChecksPerTick;
}

void take_timer(HeadlessBackend& h, PlatformEvent& out) {
  h.checks = 0;
  ++h.timer_events;
  if (h.config.realtime) {
    int64_t period = int64_t(h.period_ms) * 1000000;
    h.next_deadline_ns += period;
    // A run that fell behind by more than a period gets one tick, not a burst.
    int64_t now = monotonic_ns();
    // With a period of 55 ms and a deadline of 1000, a tick taken at 1030 sets 1055 and keeps the
    // pace. Taken at 1200, 1055 is already past, so the next deadline is 1255.
    if (h.next_deadline_ns <= now) h.next_deadline_ns = now + period;
  }
  out = PlatformEvent{EventKind::timer};
}

bool next_event(void* self, bool wait, PlatformEvent& out) {
  HeadlessBackend& h = of(self);
  // A script event that queues nothing does not end the loop, so the next due one follows at once.
  while (h.queue.empty() && deliver_due_script_event(h, h.timer_events)) {
  }
  if (!h.queue.empty()) {
    out = h.queue.front();
    h.queue.pop_front();
    return true;
  }
  // Quit comes after all queued events and is handed out once, however often it was posted.
  if (h.quit_posted && !h.quit_taken) {
    h.quit_taken = true;
    out = PlatformEvent{EventKind::quit};
    return true;
  }
  // Without a timer no tick can end the wait, so even a waiting call returns false instead of
  // blocking.
  if (!h.timer_running) return false;
  if (h.config.realtime) {
    if (monotonic_ns() < h.next_deadline_ns) {
      if (!wait) return false;
      sleep_until_ns(h.next_deadline_ns);
    }
    take_timer(h, out);
    return true;
  }
  // Virtual time: waiting costs nothing, the next tick is simply taken.
  if (!wait && h.checks < kHeadlessChecksPerTick) return false;
  take_timer(h, out);
  return true;
}

void post_quit(void* self) { of(self).quit_posted = true; }

const EventOps kHeadlessEvents = {start_timer, stop_timer, timer_pending, next_event, post_quit};

// --- window ---

void resize_frame(HeadlessBackend& h, int w, int h_) {
  w = std::max(0, w);
  h_ = std::max(0, h_);
  if (w == h.client_w && h_ == h.client_h) return;
  if (h.frame.empty()) {  // nothing presented yet: the frame is made on first use
    h.client_w = w;
    h.client_h = h_;
    return;
  }
  // Keeps the top left part common to both sizes: from 320 x 200 to 400 x 100, 320 pixels of 100
  // rows are copied and columns 320 to 399 stay unpainted. Frame and client size must change
  // together, since rows are found by client_w.
  std::vector<uint32_t> next(size_t(w) * size_t(h_), kHeadlessUnpainted);
  int cw = std::min(w, h.client_w), ch = std::min(h_, h.client_h);
  for (int y = 0; y < ch; ++y)
    std::copy_n(h.frame.begin() + ptrdiff_t(y) * h.client_w, cw, next.begin() + ptrdiff_t(y) * w);
  h.frame.swap(next);
  h.client_w = w;
  h.client_h = h_;
}

// The frame, made when the first pixels arrive, so that a run that never shows anything
// never touches its memory.
void ensure_frame(HeadlessBackend& h) {
  if (h.frame.empty()) h.frame.assign(size_t(h.client_w) * size_t(h.client_h), kHeadlessUnpainted);
}

void post_resized(HeadlessBackend& h, bool by_user) {
  h.queue.push_back(PlatformEvent{EventKind::resized, by_user ? 1 : 0});
}

void set_caption(void* self, const std::string& t) { of(self).caption = t; }
void set_status_text(void* self, const std::string& t) { of(self).status_text = t; }
void show_status_bar(void* self, bool on) { of(self).status_bar_shown = on; }
void show_window(void* self, bool on) { of(self).visible = on; }

WindowInfo info(void* self) {
  HeadlessBackend& h = of(self);
  return WindowInfo{h.client_w, h.client_h, h.maximised, h.minimised, h.visible, 1};
}

ScreenSizes screen_sizes(void* self) { return of(self).config.screen; }

void set_client_size(void* self, int w, int h_) {
  HeadlessBackend& h = of(self);
  h.normal_w = w;
  h.normal_h = h_;
  if (h.fullscreen || h.maximised) return;  // takes effect on leaving those states
  // Compared before resize_frame overwrites the client size; asking for the present size queues no
  // event.
  bool changed = w != h.client_w || h_ != h.client_h;
  resize_frame(h, w, h_);
  if (changed) post_resized(h, false);
}

void set_maximised(void* self, bool on) {
  HeadlessBackend& h = of(self);
  if (h.maximised == on || h.fullscreen) return;
  h.maximised = on;
  if (on) {
    // Saved before the resize below, as this is the size that restoring returns to.
    h.normal_w = h.client_w;
    h.normal_h = h.client_h;
    resize_frame(h, h.config.screen.full_w, h.config.screen.full_h);
  } else {
    resize_frame(h, h.normal_w, h.normal_h);
  }
  post_resized(h, false);
}

void set_size_step(void* self, int w, int h_) {
  of(self).step_w = std::max(1, w);
  of(self).step_h = std::max(1, h_);
}

// The frame holds final colours, not indices, so a new palette affects only later calls of
// present.
void set_palette(void* self, const uint32_t* rgb) { std::copy_n(rgb, 256, of(self).palette); }

void present(void* self, const PixelBlock& b, int x, int y) {
  HeadlessBackend& h = of(self);
  ensure_frame(h);
  ++h.presents;
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(h.client_w, x + b.width), y1 = std::min(h.client_h, y + b.height);
  for (int cy = y0; cy < y1; ++cy) {
    // Clipping skips source pixels too: with x = -3, x0 is 0 and each row starts at its fourth
    // pixel.
    const uint8_t* src = b.first_row + ptrdiff_t(cy - y) * b.stride + (x0 - x);
    uint32_t* dst = h.frame.data() + ptrdiff_t(cy) * h.client_w + x0;
    // A magnified board repeats its rows: a row like the one before is copied.
    if (cy > y0 && std::memcmp(src, src - b.stride, size_t(x1 - x0)) == 0) {
      // The palette cannot change within a call, so equal indices give equal colours and the
      // finished row above can be reused. The first row drawn has no such row, hence cy > y0.
      std::memcpy(dst, dst - h.client_w, size_t(x1 - x0) * 4);
      continue;
    }
    for (int cx = x0; cx < x1; ++cx) *dst++ = h.palette[*src++];
  }
  if (x1 > x0 && y1 > y0) h.presented_pixels += int64_t(x1 - x0) * (y1 - y0);
}

void fill(void* self, int x, int y, int w, int h_, uint32_t rgb) {
  HeadlessBackend& h = of(self);
  ensure_frame(h);
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(h.client_w, x + w), y1 = std::min(h.client_h, y + h_);
  for (int cy = y0; cy < y1; ++cy)
    std::fill_n(h.frame.begin() + ptrdiff_t(cy) * h.client_w + x0, std::max(0, x1 - x0), rgb);
}

std::vector<DisplayMode> display_modes(void* self) {
  const ScreenSizes& s = of(self).config.screen;
  return standard_display_modes(s.screen_w, s.screen_h);
}

bool enter_fullscreen(void* self, DisplayMode m) {
  HeadlessBackend& h = of(self);
  if (m.width < 1 || m.height < 1) return false;
  // Changing from one mode to another keeps the size saved on first entry, so leaving returns to
  // the window's size and not to the previous mode's.
  if (!h.fullscreen) {
    h.normal_w = h.client_w;
    h.normal_h = h.client_h;
  }
  h.fullscreen = true;
  h.mode = m;
  resize_frame(h, m.width, m.height);
  return true;
}

void leave_fullscreen(void* self) {
  HeadlessBackend& h = of(self);
  if (!h.fullscreen) return;
  h.fullscreen = false;
  h.mode = {};
  resize_frame(h, h.normal_w, h.normal_h);
}

// There is no screen behind the framebuffer: nothing to read.
bool client_to_screen(void*, int&, int&) { return false; }
bool capture_screen(void*, int, int, int, int, std::vector<uint8_t>&) { return false; }

const WindowOps kHeadlessWindow = {set_caption,      set_status_text,  show_status_bar,  show_window,
                                   info,             screen_sizes,     set_client_size,  set_maximised,
                                   set_size_step,    set_palette,      present,          fill,
                                   display_modes,    enter_fullscreen, leave_fullscreen, client_to_screen,
                                   capture_screen};

// Called through p.close. The platform owns the backend; the devices only borrow the pointer.
void close_backend(void* self) { delete static_cast<HeadlessBackend*>(self); }

}  // namespace

bool open_headless_platform(Platform& p, const HeadlessConfig& config) {
  close_platform(p);
  auto* h = new HeadlessBackend;
  h->config = config;
  p.kind = BackendKind::headless;
  p.self = h;
  p.close = close_backend;
  p.events = EventQueue{h, &kHeadlessEvents};
  p.window = MainWindow{h, &kHeadlessWindow};
  p.input = InputDevice{h, headless_input_ops()};
  p.joysticks = JoystickDevice{h, headless_joystick_ops()};
  return true;
}

const EventOps* headless_event_ops() { return &kHeadlessEvents; }
const WindowOps* headless_window_ops() { return &kHeadlessWindow; }

HeadlessBackend* headless_backend(Platform& p) {
  // The cast is unchecked, so a platform of kind web must also keep a HeadlessBackend in self.
  const bool headless = p.kind == BackendKind::headless || p.kind == BackendKind::web;
  return headless ? static_cast<HeadlessBackend*>(p.self) : nullptr;
}

void headless_user_resize(Platform& p, int w, int h_) {
  HeadlessBackend* h = headless_backend(p);
  if (!h || h->fullscreen) return;
  // Resizing by hand ends the maximised state, and the event is queued even when the size stays
  // the same.
  if (h->maximised) h->maximised = false;
  resize_frame(*h, w, h_);
  post_resized(*h, true);
}

void headless_user_maximise(Platform& p, bool on) {
  if (HeadlessBackend* h = headless_backend(p)) set_maximised(h, on);
}

void headless_user_close(Platform& p) {
  if (HeadlessBackend* h = headless_backend(p)) post_quit(h);
}

}  // namespace velmo
