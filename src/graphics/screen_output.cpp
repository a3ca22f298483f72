/*
 * Fits the board into the client area and brings its pixels to the screen, windowed or full
 * screen. update_zoom reads the client size, gets zoom, scaled size and offsets from zoom_layout,
 * rebuilds the scale tables if zoom or scaled size changed, and repaints. copy_to_screen sends the
 * dirty rectangle, directly at board size or through the tables otherwise. The back buffer runs
 * bottom-up and the screen top-down, so rows are flipped on the way. Mode changes must set the
 * full-screen flag and mode before update_zoom, which depends on both.
 */
#include "graphics/screen_output.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/frame_loop.hpp"

namespace velmo {
namespace {

// Round to nearest, ties to even (the default rounding mode).
int round_even(double v) { return int(std::nearbyint(v)); }

// Zooms move in steps of 1/32 in a window and 1/4 in full screen. 1.49 truncates to 47/32 =
// 1.46875 in a window and to 1.25 in full screen; rounded in a window it becomes 1.5. The floor of
// 1/32 keeps the zoom above 0, as other code divides by it.
double zoom_step(double z, bool fullscreen, bool truncate) {
  double steps = fullscreen ? 4.0 : 32.0;
  z = truncate ? std::trunc(z * steps) / steps : std::nearbyint(z * steps) / steps;
  return std::max(z, 1.0 / 32.0);
}

}  // namespace

// --- Arithmetic ---

ZoomLayout zoom_layout(int client_w, int client_h, int board_w, int board_h, bool fullscreen) {
  ZoomLayout l;
  // A client up to 4 pixels short still shows the next zoom step. On a board of fewer
  // than 5 squares that slack would be a whole step or more, and a window sized for its
  // zoom would show the next one (and grow by a step every time it is placed again), so
  // there it stays below one step.
  const int slack_w = std::min(4, board_w / 32 - 1), slack_h = std::min(4, board_h / 32 - 1);
  // The tighter axis decides. A 640 x 480 client and a 320 x 320 board give min(644 / 320, 484 /
  // 320) = 1.5125, which truncates to 1.5: scaled size 480 x 480, offsets 80 and 0.
  double z = std::min(double(client_w + slack_w) / board_w, double(client_h + slack_h) / board_h);
  l.zoom = zoom_step(z, fullscreen, true);
  l.scaled_w = round_even(board_w * l.zoom);
  l.scaled_h = round_even(board_h * l.zoom);
  // Negative when the slack let the board grow past the client: 476 pixels for a scaled 480 give
  // -2.
  l.offset_x = (client_w - l.scaled_w) / 2;
  l.offset_y = (client_h - l.scaled_h) / 2;
  return l;
}

// Finds the largest whole zoom that fits, but never less than scale, even if the board is then too
// big. With scale 1, a 1920 x 1080 screen and full area, and a 320 x 320 board, the room left is
// 1904 x 1008, so min(5, 3) = 3.
int start_zoom(int board_w, int board_h, const ScreenSizes& screen, int scale) {
  scale = std::max(1, scale);
  // Room for what the window manager and the status bar add, in logical pixels: a frame
  // of a few pixels each side, a title bar and a status bar of about 30 each.
  const int room_w = 16 * scale, room_h = 72 * scale;
  const int avail_w = std::min(screen.full_w, screen.screen_w) - room_w;
  const int avail_h = std::min(screen.full_h, screen.screen_h) - room_h;
  if (board_w < 1 || board_h < 1) return scale;
  const int z = std::min(avail_w / board_w, avail_h / board_h);
  return std::max(scale, z);
}

void normal_client_size(int board_w, int board_h, double preferred_zoom, const ScreenSizes& screen, int& w,
                        int& h) {
  w = std::min(screen.screen_w, int(std::ceil(board_w * preferred_zoom)));
  h = std::min(screen.screen_h, int(std::ceil(board_h * preferred_zoom)));
}

// Averages the zooms of both axes, so dragging a single edge still changes the zoom. A 500 x 320
// client on a 320 x 320 board gives (1 + 1.5625) / 2 = 1.28125, which is 41/32, so the result is
// 410 x 410.
void snapped_client_size(int client_w, int client_h, int board_w, int board_h, bool fullscreen, int& w, int& h) {
  double z = (double(client_h) / board_h + double(client_w) / board_w) * 0.5;
  z = zoom_step(z, fullscreen, false);
  // The 0.01 keeps a product that lands a hair under a whole number from losing a pixel to
  // truncation.
  w = int(std::trunc(board_w * z + 0.01));
  h = int(std::trunc(board_h * z + 0.01));
}

// Snaps the client part of the window rectangle and moves edges by the difference, leaving the
// opposite corner fixed. Dragging the left or top edge moves both left and top; right or bottom
// moves both right and bottom. If a left drag snaps 500 x 320 to 410 x 410, left grows by 90 and
// top shrinks by 90.
SnapRect sizing_snap(SnapRect r, int frame_w, int frame_h, int board_w, int board_h, bool fullscreen,
                     SizingEdge edge) {
  int cw = r.right - r.left - frame_w, ch = r.bottom - r.top - frame_h;
  int w = 0, h = 0;
  snapped_client_size(cw, ch, board_w, board_h, fullscreen, w, h);
  int dw = w - cw, dh = h - ch;
  bool width_at_left = edge == SizingEdge::left || edge == SizingEdge::top || edge == SizingEdge::top_left ||
                       edge == SizingEdge::bottom_left;
  bool height_at_top = edge == SizingEdge::left || edge == SizingEdge::top || edge == SizingEdge::top_left ||
                       edge == SizingEdge::top_right;
  if (width_at_left) r.left -= dw;
  else r.right += dw;
  if (height_at_top) r.top -= dh;
  else r.bottom += dh;
  return r;
}

// Takes the first mode in list order that holds the board, else the last one. An empty list gives
// -1, which callers must rule out before indexing.
int choose_display_mode(const std::vector<DisplayMode>& modes, int board_w, int board_h) {
  for (size_t i = 0; i < modes.size(); ++i)
    if (modes[i].width >= board_w && modes[i].height >= board_h) return int(i);
  return int(modes.size()) - 1;
}

// Gives board squares with y counted upward, not clamped to the board. At zoom 2 with offset 0 and
// scaled height 640, client row 639 is y = 0 and row 575 is y = 1.
void mouse_board_position(const ScreenState& s, int client_x, int client_y, double& x, double& y) {
  x = (client_x - s.offset_x) / s.zoom / 32.0;
  y = (s.offset_y + s.scaled_h - client_y - 1) / s.zoom / 32.0;
}

// --- Operations ---

void rebuild_scale_tables(DisplayState& d) {
  ScreenState& s = d.screen;
  const int bw = d.frame.board_w, bh = d.frame.board_h;
  if (s.scaled_w == bw && s.scaled_h == bh) {
    s.scaled = false;
    return;
  }
  s.scaled = true;
  const int sw = std::max(1, s.scaled_w), sh = std::max(1, s.scaled_h);
  // Rows are padded to a multiple of 4, so 330 takes 332 bytes. copy_to_screen pads the same way,
  // so a part of the board never needs more than this.
  size_t need = size_t(sh) * size_t((sw + 3) & ~3);
  if (s.scaled_buffer.size() < need) s.scaled_buffer.resize(need);
  // Each screen pixel shows the board pixel under its centre, and each board pixel starts
  // at the first screen pixel whose centre it holds: at zoom 2 every board pixel is two
  // screen pixels wide (rounding i / zoom to even would make them 2, 1, 3, 1, 3, ...).
  const double z = s.zoom;
  // At zoom 1.5 the starts are 0, 1, 3, 4, 6, so board pixels are 1 and 2 screen pixels wide in
  // turn.
  auto first_screen = [z](int i) { return int(std::ceil(i * z - 0.5)); };
  auto board_under = [z](int i) { return int(std::floor((i + 0.5) / z)); };
  s.column_start.resize(size_t(bw));
  for (int i = 0; i < bw; ++i) s.column_start[size_t(i)] = std::clamp(first_screen(i), 0, sw - 1);
  s.row_start.resize(size_t(bh));
  for (int j = 0; j < bh; ++j) s.row_start[size_t(j)] = std::clamp(first_screen(j), 0, sh - 1);
  s.source_column.resize(size_t(sw));
  for (int i = 0; i < sw; ++i) s.source_column[size_t(i)] = std::clamp(board_under(i), 0, bw - 1);
  s.source_row.resize(size_t(sh));
  // Holds byte offsets into the bottom-up back buffer, not row numbers: for a 320 x 320 board,
  // screen row 0 maps to 319 * 320 = 102080.
  for (int j = 0; j < sh; ++j) s.source_row[size_t(j)] = (bh - std::clamp(board_under(j), 0, bh - 1) - 1) * bw;
}

void update_zoom(DisplayState& d) {
  ScreenState& s = d.screen;
  WindowInfo info = d.platform.window.info();
  s.client_w = s.fullscreen ? s.mode.width : info.client_w;
  s.client_h = s.fullscreen ? s.mode.height : info.client_h;
  ZoomLayout l = zoom_layout(s.client_w, s.client_h, d.frame.board_w, d.frame.board_h, s.fullscreen);
  // Only an ordinary window updates the preferred zoom, so place_window can return to it after
  // full screen.
  if (!s.fullscreen && !info.maximised && !info.minimised) s.preferred_zoom = l.zoom;
  bool changed = l.scaled_w != s.scaled_w || l.scaled_h != s.scaled_h || l.zoom != s.zoom;
  s.zoom = l.zoom;
  s.scaled_w = l.scaled_w;
  s.scaled_h = l.scaled_h;
  s.offset_x = l.offset_x;
  s.offset_y = l.offset_y;
  // The repaint below is needed even without a change of zoom, since the offsets may have moved.
  if (changed) rebuild_scale_tables(d);
  repaint(d);
}

void repaint(DisplayState& d) {
  if (!d.frame.window_shown) return;
  ScreenState& s = d.screen;
  MainWindow& w = d.platform.window;
  uint32_t band = s.fullscreen ? kFullScreenBandColour : kWindowFaceColour;
  const int cw = s.client_w, ch = s.client_h;
  if (d.frame.board_hidden) {
    w.fill(0, 0, cw, ch, band);
  } else {
    const int board_bottom = s.offset_y + s.scaled_h, board_right = s.offset_x + s.scaled_w;
    if (s.offset_y > 0) w.fill(0, 0, cw, s.offset_y, band);
    if (ch > board_bottom) w.fill(0, board_bottom, cw, ch - board_bottom, band);
    if (s.offset_x > 0) w.fill(0, 0, s.offset_x, board_bottom, band);
    if (cw > board_right) w.fill(board_right, 0, cw - board_right, board_bottom, band);
  }
  d.frame.dirty = DirtyRect{0, d.frame.board_w, 0, d.frame.board_h};
  if (!d.frame.back_buffer.empty()) display_update(d);
}

void copy_to_screen(DisplayState& d) {
  FrameState& f = d.frame;
  ScreenState& s = d.screen;
  const DirtyRect r = f.dirty;
  // Reset before the early returns, so that each way out leaves the rectangle cleared for the next
  // frame.
  reset_dirty_rect(f);
  if (r.left >= r.right || r.top >= r.bottom) return;
  const int bw = f.board_w, bh = f.board_h;
  if (!s.scaled) {
    PixelBlock b;
    // Starts at the topmost dirty row and walks down the screen with a negative stride, so no copy
    // is needed. Right and bottom are exclusive.
    b.first_row = f.back_buffer.data() + ptrdiff_t(bh - 1 - r.top) * bw + r.left;
    b.stride = -ptrdiff_t(bw);
    b.width = r.right - r.left;
    b.height = r.bottom - r.top;
    d.platform.window.present(b, r.left + s.offset_x, r.top + s.offset_y);
    return;
  }
  if (s.column_start.size() != size_t(bw) || s.row_start.size() != size_t(bh) ||
      s.source_column.size() != size_t(std::max(1, s.scaled_w)) ||
      s.source_row.size() != size_t(std::max(1, s.scaled_h)))
    rebuild_scale_tables(d);
  // Widened by one board pixel on each side, so that rounding never leaves a seam.
  const int a0 = r.left < 1 ? 0 : s.column_start[size_t(r.left - 1)];
  // The table has no entry past the last board pixel, so the edge falls back to the full scaled
  // size. At zoom 2 on a board 320 wide, dirty columns 10 to 20 become screen columns 18 to 42,
  // while the pixels themselves cover 20 to 40.
  const int a1 = r.right < bw - 1 ? s.column_start[size_t(r.right + 1)] : s.scaled_w;
  const int b0 = r.top < 1 ? 0 : s.row_start[size_t(r.top - 1)];
  const int b1 = r.bottom < bh - 1 ? s.row_start[size_t(r.bottom + 1)] : s.scaled_h;
  const int w = a1 - a0, h = b1 - b0;
  if (w < 1 || h < 1) return;
  const ptrdiff_t stride = (w + 3) & ~3;
  const uint8_t* back = f.back_buffer.data();
  const int32_t* cols = s.source_column.data() + a0;
  for (int j = 0; j < h; ++j) {
    uint8_t* dst = s.scaled_buffer.data() + j * stride;
    // Equal offsets mean the same board row. The test needs j > 0 because the row above must
    // already be in the buffer.
    if (j > 0 && s.source_row[size_t(b0 + j)] == s.source_row[size_t(b0 + j - 1)]) {
      std::memcpy(dst, dst - stride, size_t(w));  // a magnified row repeats the one above
      continue;
    }
    const uint8_t* src = back + s.source_row[size_t(b0 + j)];
    for (int i = 0; i < w; ++i) dst[i] = src[cols[i]];
  }
  d.platform.window.present(PixelBlock{s.scaled_buffer.data(), stride, w, h}, a0 + s.offset_x, b0 + s.offset_y);
}

void window_resized(DisplayState& d, const PlatformEvent& e) {
  MainWindow& w = d.platform.window;
  WindowInfo info = w.info();
  if (e.a == 1 && !d.screen.fullscreen && !info.maximised && !info.minimised && !d.frame.board_hidden) {
    // On a HiDPI screen the window moves in whole logical pixels: snap those, so that the
    // zoom stays a whole number of 1/32 steps in device pixels too.
    const int scale = std::max(1, info.device_scale);
    int sw = 0, sh = 0;
    snapped_client_size(info.client_w / scale, info.client_h / scale, d.frame.board_w, d.frame.board_h, false, sw,
                        sh);
    sw *= scale;
    sh *= scale;
    // A size already on a zoom step is left alone.
    if (sw != info.client_w || sh != info.client_h) w.set_client_size(sw, sh);
  }
  update_zoom(d);
}

void place_window(DisplayState& d) {
  int w = 0, h = 0;
  normal_client_size(d.frame.board_w, d.frame.board_h, d.screen.preferred_zoom, d.screen.metrics, w, h);
  // One zoom step of 1/32 changes a side by board / 32 pixels, 10 for a board side of 320.
  d.platform.window.set_size_step(std::max(1, d.frame.board_w / 32), std::max(1, d.frame.board_h / 32));
  d.platform.window.set_client_size(w, h);
}

namespace {

// The order matters: switch_mode replaced the metrics with the mode's size, so they are read again
// before place_window caps the window by them. Maximising follows placing, and update_zoom comes
// after both to measure the resulting client area.
void leave_fullscreen_now(DisplayState& d) {
  ScreenState& s = d.screen;
  MainWindow& w = d.platform.window;
  w.leave_fullscreen();
  s.metrics = w.screen_sizes();
  s.fullscreen = false;
  s.mode = {};
  place_window(d);
  w.show_window(true);
  if (s.maximised_before_fullscreen) w.set_maximised(true);
  update_zoom(d);
  d.frame.status_changed = true;
}

// On failure the stored mode, metrics and zoom stay untouched, so the caller can keep the old mode
// or leave full screen.
bool switch_mode(DisplayState& d, DisplayMode m) {
  if (!d.platform.window.enter_fullscreen(m)) return false;
  ScreenState& s = d.screen;
  s.mode = m;
  s.metrics = ScreenSizes{m.width, m.height, m.width, m.height};
  update_zoom(d);
  return true;
}

}  // namespace

void set_fullscreen(DisplayState& d, bool on) {
  ScreenState& s = d.screen;
  FrameState& f = d.frame;
  MainWindow& w = d.platform.window;
  if (on == s.fullscreen) return;
  std::vector<DisplayMode> modes = w.display_modes();
  if (modes.empty()) return;
  if (on && (f.board_hidden || !f.main_window_current)) return;
  f.window_shown = true;
  f.status_changed = true;
  if (on) {
    s.maximised_before_fullscreen = w.info().maximised;
    // Set before switch_mode, whose update_zoom would otherwise measure the window and use
    // windowed steps.
    s.fullscreen = true;
    if (f.status_bar_shown) {
      w.show_status_bar(false);
      f.status_bar_shown = false;
    }
    int i = choose_display_mode(modes, f.board_w, f.board_h);
    // The index is valid because the list was found non-empty above. If the switch fails, control
    // falls through to leave_fullscreen_now, which restores the window.
    if (switch_mode(d, modes[size_t(i)])) {
      w.show_window(true);
      return;
    }
  }
  leave_fullscreen_now(d);
}

void board_pixel_size_changed(DisplayState& d) {
  ScreenState& s = d.screen;
  if (!s.fullscreen) {
    place_window(d);
    return;
  }
  std::vector<DisplayMode> modes = d.platform.window.display_modes();
  int i = choose_display_mode(modes, d.frame.board_w, d.frame.board_h);
  // With no modes left to choose from, the board goes back to the window.
  if (i < 0) {
    leave_fullscreen_now(d);
    return;
  }
  if (modes[size_t(i)] == s.mode) return;
  switch_mode(d, modes[size_t(i)]);  // on failure the old mode stays
}

}  // namespace velmo
