// The frame loop: the board buffers the program draws into, the timer tick that advances
// everything timed, the display update that recomposes what changed, and the pump that
// keeps the window alive from inside waiting commands and long loops. The program runs on
// the only thread and never returns to a message loop of its own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exec/stop_flags.hpp"
#include "graphics/pixel_plane.hpp"
#include "graphics/screen_output.hpp"
#include "platform/platform.hpp"
#include "runtime/options.hpp"

namespace velmo {

inline constexpr int kSquarePixels = 32;
inline constexpr int kDefaultBoardSquaresW = 15;  // a program without a board map
inline constexpr int kDefaultBoardSquaresH = 10;
inline constexpr uint8_t kBackgroundFill = 223;   // black
inline constexpr int kYieldPasses = 50;
inline constexpr int kRefreshTicks = 4;
inline constexpr double kTicksPerSecond = 18.20648;
inline constexpr int kDefaultTickMs = 55;
// Larger boards are refused (the board keeps its size): 8192 x 8192 pixels.
inline constexpr int64_t kMaxBoardPixels = int64_t(1) << 26;

// Changed-pixel bounding box in board pixels, top-down (y = 0 is the top edge).
struct DirtyRect {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Timed activities of other subsystems, run by every tick in this order. The slots up to
// `network` run even while the program is paused; `sprites` does not.
// `watch` looks for a changed source in `velmo run --watch`.
enum class TickSlot : uint8_t { mouse, joysticks, sound, music, files, network, watch, sprites, count };

struct TickHook {
  void (*run)(void* ctx) = nullptr;
  void* ctx = nullptr;
};

// Steps of composing the dirty squares. An empty slot takes the built-in step, which is
// the right one for a board without pictures and sprites: every dirty square shows the
// background layer.
struct ComposeHook {
  void (*run)(DisplayState& d, void* ctx) = nullptr;
  void* ctx = nullptr;
};
struct ComposeHooks {
  ComposeHook spread;          // dirtiness between squares and sprites; extends the rectangle
  ComposeHook restore;         // background layer under squares that are not fully opaque
  ComposeHook sprites_below;   // sprites of negative level
  ComposeHook squares;         // square pictures, highest square first; clears the flags
  ComposeHook sprites_above;   // the other sprites in draw order; empties the draw lists
};

// Services of other subsystems that the pump calls.
struct PumpHooks {
  void* ctx = nullptr;
  void (*apply_key_toggles)(void* ctx) = nullptr;                    // before anything else
  bool (*input_filter)(void* ctx, const PlatformEvent& e) = nullptr;  // true: consumed
  void (*after_pump)(void* ctx) = nullptr;                           // pointer position
  void (*console_title)(void* ctx, const std::string& caption) = nullptr;
  void (*control_event)(void* ctx, const PlatformEvent& e) = nullptr;  // controls
};

struct FrameState {
  int board_sq_w = kDefaultBoardSquaresW, board_sq_h = kDefaultBoardSquaresH;
  int board_w = kDefaultBoardSquaresW * kSquarePixels, board_h = kDefaultBoardSquaresH * kSquarePixels;
  // Board-sized images, one palette index per pixel, rows bottom-up; stride = board_w.
  PixelPlane back_buffer;
  PixelPlane background;
  PixelPlane text_scratch;
  std::vector<uint8_t> dirty_squares;  // row-major, row 0 = lowest row of squares
  DirtyRect dirty;
  int32_t refresh_countdown = kRefreshTicks;
  int32_t yield_counter = kYieldPasses;
  bool window_shown = false;
  bool status_bar_shown = false;
  std::string caption, status;                  // pending texts, engine code page
  bool caption_changed = false, status_changed = false;
  std::string shown_caption, shown_status;      // what the window shows
  bool paused = false;        // the Pause key's state (input)
  bool console_mode = false;  // the console replaces the window (console)
  bool board_hidden = false;  // controls cover the board (controls)
  bool main_window_current = true;  // the current window item is the main window (controls)
  int64_t ticks = 0;
  int timer_ms = kDefaultTickMs;
  TickHook tick_hooks[size_t(TickSlot::count)];
  ComposeHooks compose;
  PumpHooks pump_hooks;
};

struct DisplayConfig {
  bool headless = false;
  bool realtime = false;
  int tick_ms = kDefaultTickMs;
  std::optional<long long> max_ticks;
  std::optional<int> zoom;  // the desktop window's starting zoom; the largest that fits without
  std::vector<Snapshot> snapshots;
  std::string caption;  // the main function's name, engine code page
  int code_page = 1252;
  int board_sq_w = kDefaultBoardSquaresW, board_sq_h = kDefaultBoardSquaresH;
  StopFlags* stop = nullptr;  // the executor's flags; required
};

DisplayConfig display_config(const RunOptions& options, StopFlags* stop);

struct DisplayState {
  FrameState frame;
  ScreenState screen;
  Platform platform;
  StopFlags* stop = nullptr;
  int code_page = 1252;
  std::optional<long long> max_ticks;
  bool quit_posted = false;
  std::vector<Snapshot> snapshots;
  std::vector<bool> snapshot_written;
  std::vector<std::string> snapshot_errors;
  uint32_t palette_rgb[256] = {};
};

// A loop's memory of the refresh countdown while it runs (one per loop execution).
struct LoopRefresh {
  int32_t seen = 0;
  bool first_change_noted = false;
};

// --- Run ---

// Opens the backend (headless when asked; the desktop otherwise), creates the main window
// hidden, builds the board and starts the timer. False: no main window could be made.
bool graphics_start(DisplayState& d, const DisplayConfig& config);
// The display's part of the run's end: full screen left, exit snapshots, timer and window.
void graphics_stop(DisplayState& d);
// The window and its timer kept for the next program (`velmo run --watch`): every hook of
// the last program dropped, the board rebuilt black at the new size, caption and status
// bar as a new window has them, the tick count and the snapshots still running.
void graphics_restart(DisplayState& d, const DisplayConfig& config);

// --- Board ---

// Board size in squares; buffers grow as needed; a size change refills the background
// layer; every square is marked dirty. False (board unchanged) for a board too large.
bool board_rebuild(DisplayState& d, int squares_w, int squares_h);
// Map 0 was replaced: rebuild, then re-place the window or pick the mode, whole board dirty.
bool board_replaced(DisplayState& d, int squares_w, int squares_h);

void mark_all_dirty(FrameState& f);
void mark_square_dirty(FrameState& f, int x, int y);
// Squares from (x0, y0) to (x1, y1) inclusive, clamped to the board.
void mark_squares_dirty(FrameState& f, int x0, int y0, int x1, int y1);
// Squares covering a rectangle of board pixels (y upward): corners divided by 32, inclusive.
void mark_pixels_dirty(FrameState& f, int x0, int y0, int x1, int y1);
// Extends the dirty rectangle (top-down board pixels, right and bottom exclusive).
void extend_dirty_rect(FrameState& f, int left, int right, int top, int bottom);
void extend_dirty_square(FrameState& f, int x, int y);
bool dirty_rect_empty(const FrameState& f);
void reset_dirty_rect(FrameState& f);

// --- Frame loop ---

void set_tick_hook(FrameState& f, TickSlot slot, TickHook hook);
void tick(DisplayState& d);
void display_update(DisplayState& d);
void pump(DisplayState& d, bool blocking);
void wait_ticks(DisplayState& d, int64_t n);
// At the start of every loop execution.
LoopRefresh loop_refresh_start(const DisplayState& d);
// After every pass of a loop.
void yield_check(DisplayState& d, LoopRefresh& loop);

// --- Commands ---

// `wait` (122); no value waits one tick.
void wait_command(DisplayState& d, std::optional<double> seconds);
// Ticks of a time in seconds: round(seconds x 18.20648), the 32-bit integer rule.
int32_t seconds_to_ticks(double seconds);
// `status_text` (294) and `caption_text` (295): store (when given) and return the text.
const std::string& status_text_command(DisplayState& d, const std::string* text);
const std::string& caption_text_command(DisplayState& d, const std::string* text);
// `fullscreen` (638): on, off, or toggle without a value; and the Logic function.
void fullscreen_command(DisplayState& d, std::optional<bool> on);
bool fullscreen_value(const DisplayState& d);

}  // namespace velmo
