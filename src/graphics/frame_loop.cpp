/*
 * Drives the display of a running program: platform events come in through pump, timer events
 * advance tick, and tick runs the hooks and counts down to display_update. That composes the dirty
 * squares into the back buffer, gathers them in one dirty rectangle and copies it to the window.
 * Waiting commands go through wait_ticks, while busy loops call yield_check so that events and
 * redraws still get their turn. All of it works on the FrameState inside DisplayState, which
 * graphics_start must set up first and graphics_restart resets for another program in the same
 * window.
 */
#include "graphics/frame_loop.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/png_file.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/headless/headless_platform.hpp"
#include "values/code_page_text.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

// Without a return, find gives npos and substr keeps the whole text.
std::string cut_at_return(const std::string& t) { return t.substr(0, t.find('\r')); }

std::string to_utf8(const DisplayState& d, const std::string& t) { return code_page_to_utf8(t, d.code_page, Unmapped::replacement); }

// Running without stop flags is allowed and counts as none set.
bool any_stop_set(const DisplayState& d) { return d.stop && any_stop(*d.stop); }

// --- Built-in composition: no pictures, no sprites ---

void spread_default(DisplayState& d) {
  // Widens the dirty rectangle over the marked squares but leaves the marks, which the later
  // stages still need.
  FrameState& f = d.frame;
  for (int i = f.board_sq_w * f.board_sq_h - 1; i >= 0; --i)
    if (f.dirty_squares[size_t(i)]) extend_dirty_square(f, i % f.board_sq_w, i / f.board_sq_w);
}

// Puts the background back under each marked square. Both buffers share one layout, so one offset
// serves source and target.
void restore_default(DisplayState& d) {
  FrameState& f = d.frame;
  const int n = f.board_sq_w * f.board_sq_h;
  for (int i = 0; i < n; ++i) {
    if (!f.dirty_squares[size_t(i)]) continue;
    const int x = (i % f.board_sq_w) * kSquarePixels, y = (i / f.board_sq_w) * kSquarePixels;
    for (int r = 0; r < kSquarePixels; ++r) {
      size_t at = size_t(y + r) * size_t(f.board_w) + size_t(x);
      std::memcpy(f.back_buffer.data() + at, f.background.data() + at, kSquarePixels);
    }
  }
}

// Clears the marks once they have been used, and extends the rectangle again so that squares
// marked since the spread stage are covered too.
void squares_default(DisplayState& d) {
  FrameState& f = d.frame;
  for (int i = f.board_sq_w * f.board_sq_h - 1; i >= 0; --i) {
    if (!f.dirty_squares[size_t(i)]) continue;
    f.dirty_squares[size_t(i)] = 0;
    extend_dirty_square(f, i % f.board_sq_w, i / f.board_sq_w);
  }
}

// A hook replaces the built-in stage entirely; a stage with neither does nothing.
void run_compose(DisplayState& d, const ComposeHook& h, void (*fallback)(DisplayState&)) {
  if (h.run) h.run(d, h.ctx);
  else if (fallback) fallback(d);
}

// The order matters: restoring wipes the marked squares, so sprites and squares must be drawn
// after it, and the default squares stage clears the marks that restoring reads.
void compose(DisplayState& d) {
  const ComposeHooks& c = d.frame.compose;
  run_compose(d, c.spread, spread_default);
  run_compose(d, c.restore, restore_default);
  run_compose(d, c.sprites_below, nullptr);
  run_compose(d, c.squares, squares_default);
  run_compose(d, c.sprites_above, nullptr);
}

void apply_caption(DisplayState& d) {
  FrameState& f = d.frame;
  if (!f.caption_changed) return;
  f.caption_changed = false;
  std::string cut = cut_at_return(f.caption);
  // The flag only says that a caption was set; setting the same text again does not reach the
  // window.
  if (cut == f.shown_caption) return;
  f.shown_caption = cut;
  d.platform.window.set_caption(to_utf8(d, cut));
  // The console hook gets the text in the program's code page, not in UTF-8.
  if (f.console_mode && f.pump_hooks.console_title) f.pump_hooks.console_title(f.pump_hooks.ctx, cut);
}

// Hides the bar before changing its text and shows it after, so an appearing bar already has the
// new text. An empty text or full screen hides it. A switch of full screen is acted on here only
// when status_changed is set as well.
void apply_status(DisplayState& d) {
  FrameState& f = d.frame;
  MainWindow& w = d.platform.window;
  if (!f.status_changed) return;
  f.status_changed = false;
  std::string cut = cut_at_return(f.status);
  if ((cut.empty() || d.screen.fullscreen) && f.status_bar_shown) {
    w.show_status_bar(false);
    f.status_bar_shown = false;
  }
  if (cut != f.shown_status) {
    f.shown_status = cut;
    w.set_status_text(to_utf8(d, cut));
  }
  if (!cut.empty() && !d.screen.fullscreen && !f.status_bar_shown) {
    w.show_status_bar(true);
    f.status_bar_shown = true;
  }
}

// --- Snapshots ---

void write_snapshot(DisplayState& d, size_t i) {
  // Marked before the attempt, so a snapshot that fails is reported once and not tried again.
  d.snapshot_written[i] = true;
  // The console hides the window and its display updates compose nothing: a snapshot
  // shows the board as the window would.
  if (d.frame.console_mode && !d.frame.board_hidden) compose(d);
  const FrameState& f = d.frame;
  std::vector<uint32_t> rgb(size_t(f.board_w) * size_t(f.board_h));
  for (int t = 0; t < f.board_h; ++t) {
    // The picture's rows run top-down and the buffer's bottom-up: picture row 0 is buffer row
    // board_h - 1.
    const uint8_t* row = f.back_buffer.data() + size_t(f.board_h - 1 - t) * size_t(f.board_w);
    for (int x = 0; x < f.board_w; ++x) rgb[size_t(t) * size_t(f.board_w) + size_t(x)] = d.palette_rgb[row[x]];
  }
  std::string err = write_png_rgb(d.snapshots[i].file, f.board_w, f.board_h, rgb.data());
  if (!err.empty()) d.snapshot_errors.push_back(err);
}

// Snapshots of tick T show the board as it stands when tick T + 1 begins.
void write_due_snapshots(DisplayState& d, bool at_exit) {
  for (size_t i = 0; i < d.snapshots.size(); ++i) {
    if (d.snapshot_written[i]) continue;
    long long t = d.snapshots[i].tick;
    // At exit a negative tick, or one already reached, is written too. With 100 ticks run,
    // snapshots for -1 and 100 are written and one for 200 is not.
    if (t == d.frame.ticks || (at_exit && (t < 0 || t <= d.frame.ticks))) write_snapshot(d, i);
  }
}

// The end goes through the event queue, so pump sees it as an ordinary quit. The flag keeps it
// from being posted twice.
void note_tick_limit(DisplayState& d) {
  if (d.max_ticks && d.frame.ticks >= *d.max_ticks && !d.quit_posted) {
    d.quit_posted = true;
    d.platform.events.post_quit();
  }
}

}  // namespace

// Code page, caption and board size are not among the run options and keep the defaults of
// DisplayConfig until the caller sets them.
DisplayConfig display_config(const RunOptions& o, StopFlags* stop) {
  DisplayConfig c;
  c.headless = o.headless;
  c.realtime = o.realtime;
  c.tick_ms = o.tick_ms.value_or(kDefaultTickMs);
  c.max_ticks = o.max_ticks;
  c.zoom = o.zoom;
  c.snapshots = o.snapshots;
  c.stop = stop;
  return c;
}

// --- Run ---

bool graphics_start(DisplayState& d, const DisplayConfig& c) {
  d.stop = c.stop;
  d.code_page = c.code_page;
  bool opened = c.headless ? open_headless_platform(d.platform, HeadlessConfig{c.realtime})
                           : open_gtk_platform(d.platform, GtkConfig{});
  if (!opened) return false;

  // Packed as 0xRRGGBB, the form that the window and the snapshots share.
  std::array<RgbQuad, 256> pal = standard_palette();
  for (size_t i = 0; i < 256; ++i)
    d.palette_rgb[i] = uint32_t(pal[i].red) << 16 | uint32_t(pal[i].green) << 8 | pal[i].blue;
  MainWindow& w = d.platform.window;
  w.set_palette(d.palette_rgb);

  d.screen.metrics = w.screen_sizes();
  // On a HiDPI screen a board pixel starts as a whole block of device pixels.
  d.screen.zoom = d.screen.preferred_zoom = std::max(1, w.info().device_scale);

  FrameState& f = d.frame;
  f.timer_ms = std::max(1, c.tick_ms);
  // The window gets this caption right below, so it counts as shown already and no change is
  // flagged.
  f.caption = f.shown_caption = cut_at_return(c.caption);
  w.set_caption(to_utf8(d, f.shown_caption));
  // A board over the size limit is refused, and the default size takes its place.
  if (!board_rebuild(d, c.board_sq_w, c.board_sq_h)) board_rebuild(d, kDefaultBoardSquaresW, kDefaultBoardSquaresH);
  // A desktop window opens at the largest zoom that fits the screen; headless runs keep
  // zoom 1, which their input scripts' pointer positions are written for.
  if (d.platform.kind == BackendKind::gtk)
    d.screen.zoom = d.screen.preferred_zoom =
        c.zoom ? *c.zoom * std::max(1, w.info().device_scale)
               : start_zoom(f.board_w, f.board_h, d.screen.metrics, std::max(1, w.info().device_scale));
  place_window(d);

  d.max_ticks = c.max_ticks;
  d.snapshots = c.snapshots;
  d.snapshot_written.assign(d.snapshots.size(), false);
  // Started only after board, window and snapshot list are ready for ticks.
  d.platform.events.start_timer(f.timer_ms);
  note_tick_limit(d);
  return true;
}

// Does nothing when no platform is open. The last snapshots are written before the window and
// platform go away.
void graphics_stop(DisplayState& d) {
  if (!platform_open(d.platform)) return;
  if (d.screen.fullscreen) set_fullscreen(d, false);
  write_due_snapshots(d, true);
  d.platform.events.stop_timer();
  d.platform.window.show_window(false);
  close_platform(d.platform);
}

// Keeps the window, the timer, the tick count and the snapshot list, and resets what belonged to
// the program before.
void graphics_restart(DisplayState& d, const DisplayConfig& c) {
  d.stop = c.stop;
  d.code_page = c.code_page;
  FrameState& f = d.frame;
  if (d.screen.fullscreen) set_fullscreen(d, false);
  // Hooks carry context pointers of the previous program, so they go before anything can call
  // them; the next program must set its own.
  for (TickHook& h : f.tick_hooks) h = TickHook{};
  f.compose = ComposeHooks{};
  f.pump_hooks = PumpHooks{};
  f.paused = f.console_mode = f.board_hidden = false;
  f.main_window_current = true;
  f.caption = cut_at_return(c.caption);
  f.caption_changed = true;
  f.status.clear();
  f.status_changed = true;
  const int old_w = f.board_w, old_h = f.board_h;
  if (!board_rebuild(d, c.board_sq_w, c.board_sq_h)) board_rebuild(d, kDefaultBoardSquaresW, kDefaultBoardSquaresH);
  // board_rebuild refills the buffers only when the size changes, so an equal board would keep its
  // old picture.
  std::fill(f.background.begin(), f.background.end(), kBackgroundFill);
  std::fill(f.back_buffer.begin(), f.back_buffer.end(), kBackgroundFill);
  f.dirty = DirtyRect{0, f.board_w, 0, f.board_h};
  if (f.board_w != old_w || f.board_h != old_h) {
    board_pixel_size_changed(d);
    update_zoom(d);
  }
  // tick redraws when the countdown is 1 or less.
  f.refresh_countdown = 0;  // the new board at the next tick
}

// --- Board ---

bool board_rebuild(DisplayState& d, int sq_w, int sq_h) {
  // Returns false before touching any state when the board would be too large. An unchanged size
  // keeps the buffers and their contents, but all squares are marked dirty either way.
  FrameState& f = d.frame;
  sq_w = std::max(1, sq_w);
  sq_h = std::max(1, sq_h);
  // Computed in 64 bits, so that large sizes reach the limit test without overflowing an int.
  const int64_t area = int64_t(sq_w) * kSquarePixels * int64_t(sq_h) * kSquarePixels;
  if (area > kMaxBoardPixels) return false;
  // The buffer size is compared too, so buffers not yet allocated are made even if the stored
  // dimensions already match.
  const bool changed = sq_w != f.board_sq_w || sq_h != f.board_sq_h || f.back_buffer.size() != size_t(area);
  f.board_sq_w = sq_w;
  f.board_sq_h = sq_h;
  f.board_w = sq_w * kSquarePixels;
  f.board_h = sq_h * kSquarePixels;
  if (changed) {
    f.back_buffer.assign(size_t(area), kBackgroundFill);
    f.background.assign(size_t(area), kBackgroundFill);
    f.text_scratch.assign(size_t(area), 0);
    f.dirty_squares.assign(size_t(sq_w) * size_t(sq_h), 0);
    rebuild_scale_tables(d);
  }
  reset_dirty_rect(f);
  mark_all_dirty(f);
  return true;
}

// On refusal the old board stays in place. Otherwise the whole board is set dirty, as
// board_rebuild leaves the rectangle empty, and the zoom is brought up to date.
bool board_replaced(DisplayState& d, int sq_w, int sq_h) {
  const int old_w = d.frame.board_w, old_h = d.frame.board_h;
  if (!board_rebuild(d, sq_w, sq_h)) return false;
  if (d.frame.board_w != old_w || d.frame.board_h != old_h) board_pixel_size_changed(d);
  d.frame.dirty = DirtyRect{0, d.frame.board_w, 0, d.frame.board_h};
  mark_all_dirty(d.frame);
  update_zoom(d);
  return true;
}

void mark_all_dirty(FrameState& f) { std::fill(f.dirty_squares.begin(), f.dirty_squares.end(), uint8_t(1)); }

void mark_square_dirty(FrameState& f, int x, int y) {
  if (x < 0 || y < 0 || x >= f.board_sq_w || y >= f.board_sq_h) return;
  f.dirty_squares[size_t(y) * size_t(f.board_sq_w) + size_t(x)] = 1;
}

// Both corners are inclusive and cut to the board: columns -2..1 mark 0 and 1. A range wholly
// outside leaves the loops empty.
void mark_squares_dirty(FrameState& f, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, f.board_sq_w - 1);
  y1 = std::min(y1, f.board_sq_h - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) f.dirty_squares[size_t(y) * size_t(f.board_sq_w) + size_t(x)] = 1;
}

// Division rounds toward zero, so a pixel just left of or below the board counts as square 0, not
// as outside.
void mark_pixels_dirty(FrameState& f, int x0, int y0, int x1, int y1) {
  mark_squares_dirty(f, x0 / kSquarePixels, y0 / kSquarePixels, x1 / kSquarePixels, y1 / kSquarePixels);
}

// Right and bottom are exclusive, and rows count from the top, unlike the rows of the buffers. A
// range that is empty after cutting is dropped, so it cannot disturb the union.
void extend_dirty_rect(FrameState& f, int left, int right, int top, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, f.board_w);
  bottom = std::min(bottom, f.board_h);
  if (left >= right || top >= bottom) return;
  f.dirty.left = std::min(f.dirty.left, left);
  f.dirty.right = std::max(f.dirty.right, right);
  f.dirty.top = std::min(f.dirty.top, top);
  f.dirty.bottom = std::max(f.dirty.bottom, bottom);
}

void extend_dirty_square(FrameState& f, int x, int y) {
  // Square row 0 is the lowest on screen, so its top edge is one square above board_h.
  const int top = f.board_h - y * kSquarePixels - kSquarePixels;
  extend_dirty_rect(f, x * kSquarePixels, x * kSquarePixels + kSquarePixels, top, top + kSquarePixels);
}

bool dirty_rect_empty(const FrameState& f) { return f.dirty.left >= f.dirty.right || f.dirty.top >= f.dirty.bottom; }

// Turned inside out, so that the first extension's min and max give exactly that extension.
void reset_dirty_rect(FrameState& f) { f.dirty = DirtyRect{f.board_w, 0, f.board_h, 0}; }

// --- Frame loop ---

void set_tick_hook(FrameState& f, TickSlot slot, TickHook hook) {
  if (slot < TickSlot::count) f.tick_hooks[size_t(slot)] = hook;
}

void tick(DisplayState& d) {
  FrameState& f = d.frame;
  // Must come before the count goes up: a snapshot for tick T is due while ticks still equals T.
  write_due_snapshots(d, false);
  ++f.ticks;
  // Slots ahead of the sprites run even when paused; sprites and redraws do not.
  for (size_t s = 0; s < size_t(TickSlot::sprites); ++s)
    if (f.tick_hooks[s].run) f.tick_hooks[s].run(f.tick_hooks[s].ctx);
  if (!f.paused) {
    const TickHook& sprites = f.tick_hooks[size_t(TickSlot::sprites)];
    if (sprites.run) sprites.run(sprites.ctx);
    // Set to n, the countdown brings the redraw on the nth tick; 0 or 1 brings it on the next.
    if (f.refresh_countdown-- <= 1) display_update(d);
  }
  note_tick_limit(d);
}

void display_update(DisplayState& d) {
  FrameState& f = d.frame;
  // In console mode only the caption is brought up to date; nothing is composed and the status
  // text stays pending.
  if (f.console_mode) {
    apply_caption(d);
    f.refresh_countdown = kRefreshTicks;
    return;
  }
  // The first update shows the window and leaves the countdown alone, so the next unpaused tick
  // updates again.
  if (!f.window_shown) {
    f.window_shown = true;
    update_zoom(d);  // its repaint draws the board
    d.platform.window.show_window(true);
    return;
  }
  // While the board is hidden nothing is composed, so dirty marks wait until it is shown.
  if (!f.board_hidden) compose(d);
  apply_caption(d);
  apply_status(d);
  if (!dirty_rect_empty(f) && !f.board_hidden) copy_to_screen(d);
  f.refresh_countdown = kRefreshTicks;
}

void pump(DisplayState& d, bool blocking) {
  FrameState& f = d.frame;
  const PumpHooks& h = f.pump_hooks;
  if (h.apply_key_toggles) h.apply_key_toggles(h.ctx);
  // A blocking call does its tick up front and then waits for the timer.
  if (blocking) {
    tick(d);
    display_update(d);
  }
  PlatformEvent e;
  while (d.platform.events.next_event(blocking, e)) {
    switch (e.kind) {
      case EventKind::timer:
        // The timer event that ends a blocking wait is not ticked again. From then on the queue is
        // drained without waiting, and further timer events each run a tick.
        if (!blocking) tick(d);
        f.yield_counter = kYieldPasses;
        blocking = false;
        break;
      case EventKind::quit:
        if (d.stop) d.stop->bits |= kStopQuit;
        // Leaves at once: later events stay queued and after_pump is not called.
        return;
      case EventKind::resized:
        window_resized(d, e);
        break;
      case EventKind::input:
        if (h.input_filter) h.input_filter(h.ctx, e);
        break;
      case EventKind::control:
        if (h.control_event) h.control_event(h.ctx, e);
        break;
      case EventKind::none:
        break;
    }
  }
  if (h.after_pump) h.after_pump(h.ctx);
}

// A pause keeps this waiting even when n has run out, and ticks passed while paused count toward
// n. A stop flag ends the wait in either case.
void wait_ticks(DisplayState& d, int64_t n) {
  for (;;) {
    if (n < 1 && !d.frame.paused) return;
    if (any_stop_set(d)) return;
    pump(d, true);
    --n;
  }
}

LoopRefresh loop_refresh_start(const DisplayState& d) { return LoopRefresh{d.frame.refresh_countdown, false}; }

void yield_check(DisplayState& d, LoopRefresh& loop) {
  FrameState& f = d.frame;
  // The platform is asked only once in kYieldPasses calls, which keeps tight loops cheap.
  if (f.yield_counter-- <= 1) {
    f.yield_counter = kYieldPasses;
    if (d.platform.events.timer_pending()) {
      pump(d, false);
      while (f.paused && !any_stop_set(d)) pump(d, true);
    }
  }
  // A changed countdown shows that ticks or updates took place since the last pass. The first
  // change is only noted, so a short loop forces no redraw; later ones redraw at once.
  if (f.refresh_countdown != loop.seen) {
    if (!loop.first_change_noted) {
      loop.first_change_noted = true;
    } else {
      f.refresh_countdown = 0;
      display_update(d);
    }
    // Read again here because display_update may have reset the countdown.
    loop.seen = f.refresh_countdown;
  }
}

// --- Commands ---

int32_t seconds_to_ticks(double seconds) {
  double v = std::nearbyint(seconds * kTicksPerSecond);
  // Written as a negation so that NaN lands here too. The result is negative, so wait_command does
  // not wait.
  if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) return INT32_MIN;
  return int32_t(v);
}

// Without a value it waits one tick. A time that rounds to 0 ticks or less handles pending events
// and redraws without waiting, then holds only while paused.
void wait_command(DisplayState& d, std::optional<double> seconds) {
  if (!seconds) {
    wait_ticks(d, 1);
    return;
  }
  int32_t n = seconds_to_ticks(*seconds);
  if (n > 0) {
    wait_ticks(d, n);
    return;
  }
  pump(d, false);
  display_update(d);
  while (d.frame.paused && !any_stop_set(d)) pump(d, true);
}

// A null text only reads. A new one is stored whole and shown, cut at the first return, by a later
// display_update.
const std::string& status_text_command(DisplayState& d, const std::string* text) {
  if (text) {
    d.frame.status = *text;
    d.frame.status_changed = true;
  }
  return d.frame.status;
}

const std::string& caption_text_command(DisplayState& d, const std::string* text) {
  if (text) {
    d.frame.caption = *text;
    d.frame.caption_changed = true;
    // In console mode the new title is applied at once instead of at the next refresh.
    if (d.frame.console_mode) display_update(d);
  }
  return d.frame.caption;
}

// Without a value it toggles.
void fullscreen_command(DisplayState& d, std::optional<bool> on) {
  set_fullscreen(d, on ? *on : !d.screen.fullscreen);
}

bool fullscreen_value(const DisplayState& d) { return d.screen.fullscreen; }

}  // namespace velmo
