// The deterministic backend for tests and CI. Time is virtual: a blocking wait takes the
// next tick at once, and a busy loop sees a tick pending after a fixed amount of work, so
// the same program with the same options always runs the same way. The window is a
// framebuffer in memory that holds exactly what a screen would show.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless_input.hpp"
#include "platform/platform.hpp"

namespace velmo {

// Busy loops ask for a pending timer once every 50 passes (the loop yield point); after
// this many such questions the tick is due, so a loop of simple statements sees a tick
// every 64 x 50 = 3200 passes.
inline constexpr int kHeadlessChecksPerTick = 64;

struct HeadlessConfig {
  bool realtime = false;  // pace ticks with the wall clock instead
  ScreenSizes screen = headless_screen_sizes();
};

struct HeadlessBackend {
  HeadlessConfig config;
  // Event queue and timer.
  std::deque<PlatformEvent> queue;
  bool timer_running = false;
  int period_ms = 55;
  int checks = 0;                // timer questions since the last tick was taken
  int64_t next_deadline_ns = 0;  // realtime only: monotonic clock
  int64_t timer_events = 0;      // ticks taken: the virtual clock
  bool quit_posted = false, quit_taken = false;
  // Window.
  std::string caption, status_text;
  bool status_bar_shown = false;
  bool visible = false;
  bool maximised = false, minimised = false;
  bool fullscreen = false;
  DisplayMode mode;
  int client_w = 0, client_h = 0;
  int normal_w = 0, normal_h = 0;      // client size to return to from maximised
  int step_w = 1, step_h = 1;
  uint32_t palette[256] = {};
  std::vector<uint32_t> frame;         // client_w x client_h, top-down, 0xRRGGBB; empty until
                                       // the first present or fill
  int64_t presents = 0;                // present calls, for tests and benchmarks
  int64_t presented_pixels = 0;
  // Controls and dialogs (platform/headless/headless_widgets.hpp), made on first use.
  std::shared_ptr<void> widgets;
  // Keyboard, pointer and joysticks, as the input script leaves them.
  HeadlessInput input;
};

// The colour a fresh frame holds before anything is presented.
inline constexpr uint32_t kHeadlessUnpainted = 0x000000;

bool open_headless_platform(Platform& p, const HeadlessConfig& config);

// The backend of an open headless platform (or of the browser's window, which is one), or null.
HeadlessBackend* headless_backend(Platform& p);
// The headless tables, for a backend built on this one (the browser's window).
const EventOps* headless_event_ops();
const WindowOps* headless_window_ops();

// What a user could do to the window, for tests: drag its size, maximise or restore it,
// close it.
void headless_user_resize(Platform& p, int client_w, int client_h);
void headless_user_maximise(Platform& p, bool on);
void headless_user_close(Platform& p);

}  // namespace velmo
