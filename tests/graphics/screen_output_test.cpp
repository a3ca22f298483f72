/*
 * Checks how the board is sized, placed and drawn in the window and in full screen. The first
 * tests pass tables of sizes to plain layout functions, with no window involved. The later ones
 * drive a HeadlessDisplay: a pattern is painted into the back buffer, wait_command runs, the
 * client size or screen mode changes, and the resulting ScreenState and client pixels are compared
 * with expected values. After a size change the tests call pump before they read the zoom. The
 * pixel comparison works out each client pixel again from the back buffer, using the zoom and
 * offsets in ScreenState.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "display_fixture.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/screen_output.hpp"

namespace velmo {
namespace {

using test::HeadlessDisplay;

// Zoom moves in steps of 1/32 in a window and 1/4 in full screen, and the largest step that fits
// wins. With a client 475 wide, zoom 1 needs 480, which is 5 over and beyond the slack of 4, so
// 31/32 is taken: 465 x 310.
TEST(ZoomLayout, StepsFitTheClientWithFourPixelsToSpare) {
  struct Case {
    // Client size, then board size, both in pixels; boards are whole squares of 32 pixels.
    int cw, ch, bw, bh;
    bool full;
    double zoom;
    int sw, sh, ox, oy;
  } cases[] = {
      {480, 320, 480, 320, false, 1.0, 480, 320, 0, 0},
      {476, 316, 480, 320, false, 1.0, 480, 320, -2, -2},  // 4 pixels short still shows zoom 1
      {475, 316, 480, 320, false, 31 / 32.0, 465, 310, 5, 3},
      {960, 640, 480, 320, false, 2.0, 960, 640, 0, 0},
      {500, 340, 480, 320, false, 33 / 32.0, 495, 330, 2, 5},
      {10, 10, 480, 320, false, 1 / 32.0, 15, 10, -2, 0},  // never below 1/32
      {0, 0, 480, 320, false, 1 / 32.0, 15, 10, -7, -5},
      {640, 480, 480, 320, true, 1.25, 600, 400, 20, 40},  // quarters in full screen
      {1920, 1200, 1920, 1184, true, 1.0, 1920, 1184, 0, 8},
      {1280, 1024, 1920, 1184, true, 0.5, 960, 592, 160, 216},
      {1024, 768, 1920, 1184, true, 0.5, 960, 592, 32, 88},
      {160, 160, 160, 160, false, 1.0, 160, 160, 0, 0},  // 5 squares: the full slack of 4
      {156, 156, 160, 160, false, 1.0, 160, 160, -2, -2},
      {32, 32, 32, 32, false, 1.0, 32, 32, 0, 0},        // a single square: no slack
      {64, 32, 64, 32, false, 1.0, 64, 32, 0, 0},
      {128, 128, 128, 128, false, 1.0, 128, 128, 0, 0},  // slack 3, below the 4-pixel step
  };
  for (const Case& c : cases) {
    ZoomLayout l = zoom_layout(c.cw, c.ch, c.bw, c.bh, c.full);
    SCOPED_TRACE(testing::Message() << c.cw << "x" << c.ch << " board " << c.bw << "x" << c.bh);
    EXPECT_DOUBLE_EQ(l.zoom, c.zoom);
    EXPECT_EQ(l.scaled_w, c.sw);
    EXPECT_EQ(l.scaled_h, c.sh);
    // An offset is half of client minus scaled size, cut towards zero, and goes negative when the
    // board is larger than the client: 10 - 15 gives -2, and 0 - 15 gives -7.
    EXPECT_EQ(l.offset_x, c.ox);
    EXPECT_EQ(l.offset_y, c.oy);
  }
}

// Both directions have to fit, with room left for the window's bars. At 1024 high, three times
// needs 3 x 320 + 72 = 1032 and fails, while a work area 1160 high holds it. The result never
// drops below the scale, even where that does not fit.
TEST(StartZoom, TheLargestWholeZoomThatFitsTheWorkArea) {
  struct Case {
    const char* name;
    int bw, bh;
    ScreenSizes screen;  // screen, then the work area
    int scale, zoom;
  } cases[] = {
      {"1920 x 1200: three times", 480, 320, {1920, 1200, 1920, 1200}, 1, 3},
      {"a panel of 40 pixels still leaves room for 3", 480, 320, {1920, 1200, 1920, 1160}, 1, 3},
      {"1280 x 1024: twice (three times is 1440 wide)", 480, 320, {1280, 1024, 1280, 1024}, 1, 2},
      {"1024 x 768: twice", 480, 320, {1024, 768, 1024, 768}, 1, 2},
      {"800 x 600: once", 480, 320, {800, 600, 800, 600}, 1, 1},
      {"too small a screen still shows zoom 1", 480, 320, {400, 300, 400, 300}, 1, 1},
      {"the title and status bars count: 3 x 320 + 72 > 1024", 480, 320, {2560, 1024, 2560, 1024}, 1, 2},
      {"a tall board by its height", 320, 640, {1920, 1080, 1920, 1080}, 1, 1},
      {"HiDPI: device pixels, at least the scale", 480, 320, {3840, 2400, 3840, 2400}, 2, 7},
      {"HiDPI on a small screen: the scale", 480, 320, {1280, 800, 1280, 800}, 2, 2},
      {"a work area larger than the screen is the screen", 480, 320, {1024, 768, 4000, 4000}, 1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(start_zoom(c.bw, c.bh, c.screen, c.scale), c.zoom) << c.name;
}

// The dragged edge decides which sides move; the opposite sides stay put. Dragging only the right
// or bottom edge still changes both directions, because the board keeps its shape: the width moves
// the right side and the height moves the bottom.
TEST(SizingSnap, DifferencesGoToTheDraggedEdges) {
  // Proposed client 500 x 300 with a frame of 8 x 30: the mean zoom rounds to 1, so the
  // client wants 480 x 320: 20 narrower, 20 taller.
  const SnapRect proposed{100, 100, 100 + 500 + 8, 100 + 300 + 30};
  // The mean zoom here is (500/480 + 300/320) / 2 = 0.99, or 31.7 steps of 1/32, which rounds to
  // 32. For the left edge, left therefore goes from 100 to 120 and top from 100 to 80.
  struct Case {
    SizingEdge edge;
    SnapRect want;
  } cases[] = {
      {SizingEdge::right, {100, 100, 588, 450}},      {SizingEdge::bottom, {100, 100, 588, 450}},
      {SizingEdge::bottom_right, {100, 100, 588, 450}}, {SizingEdge::left, {120, 80, 608, 430}},
      {SizingEdge::top, {120, 80, 608, 430}},         {SizingEdge::top_left, {120, 80, 608, 430}},
      {SizingEdge::top_right, {100, 80, 588, 430}},   {SizingEdge::bottom_left, {120, 100, 608, 450}},
  };
  for (const Case& c : cases) {
    SnapRect r = sizing_snap(proposed, 8, 30, 480, 320, false, c.edge);
    EXPECT_EQ(r, c.want) << int(c.edge);
    // Whichever sides moved, the client left after taking off the 8 x 30 frame has the same size.
    EXPECT_EQ(r.right - r.left - 8, 480);
    EXPECT_EQ(r.bottom - r.top - 30, 320);
  }
  // 510 x 340 is 34/32 of the board in both directions, so there is no difference to hand out.
  SnapRect same = sizing_snap({0, 0, 510, 340}, 0, 0, 480, 320, false, SizingEdge::left);
  EXPECT_EQ(same, (SnapRect{0, 0, 510, 340}));  // a size already on a step stays
}

TEST(SizingSnap, ClientSizesSettleOnWholeThirtySecondsOfTheBoard) {
  struct Case {
    int cw, ch, bw, bh;
    bool full;
    int w, h;
  } cases[] = {
      {500, 340, 480, 320, false, 510, 340},
      {480, 330, 480, 320, false, 480, 320},    // 32.5 steps: the tie goes to the even 32
      {480, 350, 480, 320, false, 510, 340},    // 33.5 steps: to the even 34
      {5, 5, 480, 320, false, 15, 10},          // at least 1/32
      {700, 470, 480, 320, true, 720, 480},     // quarters in full screen
      {1000, 1000, 1920, 1184, false, 1320, 814},  // 22/32 of a 60 x 37 board
      {100, 40, 64, 32, false, 90, 45},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    snapped_client_size(c.cw, c.ch, c.bw, c.bh, c.full, w, h);
    EXPECT_EQ(w, c.w) << c.cw << "x" << c.ch;
    EXPECT_EQ(h, c.h) << c.cw << "x" << c.ch;
  }
  // A thirty-second of this board is exactly 60 x 37 pixels, so each product divides without
  // remainder. If snapping moved such a size, a window already snapped would change again at the
  // next resize.
  for (int k = 1; k <= 96; ++k) {  // every step is a fixed point
    int w = 0, h = 0, bw = 1920, bh = 1184;
    snapped_client_size(bw * k / 32, bh * k / 32, bw, bh, false, w, h);
    ASSERT_EQ(w, bw * k / 32) << k;
    ASSERT_EQ(h, bh * k / 32) << k;
  }
}

// Large enough means in both directions: a 700 x 500 board passes over 640 x 480 and takes 800 x
// 600. Taking the first match gives a small mode only because the list is sorted.
TEST(DisplayModes, ChosenModeIsTheFirstLargeEnoughElseTheLast) {
  std::vector<DisplayMode> big = standard_display_modes(2560, 1600);
  std::vector<DisplayMode> hd = standard_display_modes(1920, 1080);
  struct Case {
    const std::vector<DisplayMode>* modes;
    int bw, bh;
    DisplayMode want;
  } cases[] = {
      {&big, 480, 320, {640, 480}},
      {&big, 700, 500, {800, 600}},
      {&big, 1280, 800, {1280, 800}},
      {&big, 1920, 1184, {1920, 1200}},  // a 60 x 37 board
      {&hd, 1920, 1184, {1920, 1080}},   // none large enough: the last
      {&hd, 4000, 100, {1920, 1080}},
  };
  for (const Case& c : cases) {
    int i = choose_display_mode(*c.modes, c.bw, c.bh);
    // An empty list gives -1, so the index is checked before it is used.
    ASSERT_GE(i, 0);
    EXPECT_EQ((*c.modes)[size_t(i)], c.want) << c.bw << "x" << c.bh;
  }
  EXPECT_EQ(choose_display_mode({}, 480, 320), -1);
}

TEST(DisplayModes, StandardSizesUpToTheMonitorSortedWithoutRepeats) {
  std::vector<DisplayMode> m = standard_display_modes(1366, 768);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.front(), (DisplayMode{640, 480}));
  // The monitor's own size has to be in the list, and just once.
  EXPECT_EQ(std::count(m.begin(), m.end(), DisplayMode{1366, 768}), 1);
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_LE(m[i].width, 1366);
    EXPECT_LE(m[i].height, 768);
    if (i) {
      // Modes are ordered by width, then height. The strict comparison also rules out equal
      // neighbours, and so repeats anywhere in a sorted list.
      EXPECT_TRUE(m[i - 1].width < m[i].width || (m[i - 1].width == m[i].width && m[i - 1].height < m[i].height));
    }
  }
  EXPECT_EQ(standard_display_modes(100, 100).size(), 0u);  // below the smallest mode a list may hold
}

// Fills the board with a pattern where neighbouring pixels differ.
void paint_pattern(test::HeadlessDisplay& h) {
  // Values run from 2 to 223. One column adds 7 and one row adds 13, modulo 222, so a pixel
  // fetched from the next column or row shows up as a wrong colour.
  for (int y = 0; y < h.d.frame.board_h; ++y)
    for (int x = 0; x < h.d.frame.board_w; ++x) h.paint_background(x, y, uint8_t(2 + (x * 7 + y * 13) % 222));
  mark_all_dirty(h.d.frame);
}

// What every client pixel must be: the nearest board pixel, or the window face around it.
void expect_frame_matches(test::HeadlessDisplay& h) {
  const ScreenState& s = h.d.screen;
  const FrameState& f = h.d.frame;
  HeadlessBackend& b = h.backend();
  for (int j = 0; j < b.client_h; ++j)
    for (int i = 0; i < b.client_w; ++i) {
      // Position within the scaled board. With an offset of -2, client pixel 0 is scaled pixel 2,
      // so the first two columns are cut off.
      int si = i - s.offset_x, sj = j - s.offset_y;
      uint32_t want = kWindowFaceColour;
      if (si >= 0 && sj >= 0 && si < s.scaled_w && sj < s.scaled_h) {
        // The board pixel under the screen pixel's centre.
        int col = std::min(int(std::floor((si + 0.5) / s.zoom)), f.board_w - 1);
        // Counted from the top, whereas the back buffer starts with the bottom row, hence the flip
        // in the index below. At zoom 1.5, scaled row 2 has its centre at 2.5 / 1.5 = 1.67 and
        // shows board row 1.
        int row = std::min(int(std::floor((sj + 0.5) / s.zoom)), f.board_h - 1);  // top-down
        want = h.d.palette_rgb[f.back_buffer[size_t(f.board_h - 1 - row) * size_t(f.board_w) + size_t(col)]];
      }
      // Stops at the first wrong pixel instead of reporting thousands. It leaves only this helper,
      // so the calling test carries on.
      ASSERT_EQ(h.client_pixel(i, j), want) << "client " << i << "," << j << " zoom " << s.zoom;
    }
}

// The board is 64 x 32 pixels. Most sizes match its shape, but in 58 x 27 the height limits the
// zoom to 27/32: the board is 54 x 27 and a strip of 2 pixels of window face remains at either
// side.
TEST(Presenter, ScaledBoardIsPixelExactAtEveryZoom) {
  DisplayConfig c;
  c.board_sq_w = 2;
  c.board_sq_h = 1;
  test::HeadlessDisplay h(c);
  paint_pattern(h);
  wait_command(h.d, 0.0);
  ASSERT_EQ(h.backend().client_w, 64);
  struct Case {
    int w, h;
    double zoom;
  } cases[] = {{128, 64, 2.0}, {96, 48, 1.5}, {66, 33, 33 / 32.0}, {112, 56, 1.75}, {4, 2, 2 / 32.0},
               {58, 27, 27 / 32.0}, {64, 32, 1.0}};
  for (const Case& k : cases) {
    h.d.platform.window.set_client_size(k.w, k.h);  // the engine's own size: no snap
    pump(h.d, false);
    ASSERT_DOUBLE_EQ(h.d.screen.zoom, k.zoom) << k.w;
    expect_frame_matches(h);
  }
}

TEST(Presenter, WholeZoomsRepeatEveryBoardPixelEvenly) {
  DisplayConfig c;
  c.board_sq_w = 2;
  c.board_sq_h = 1;
  test::HeadlessDisplay h(c);
  paint_pattern(h);
  wait_command(h.d, 0.0);
  for (int k : {2, 3}) {
    h.d.platform.window.set_client_size(64 * k, 32 * k);
    pump(h.d, false);
    ASSERT_DOUBLE_EQ(h.d.screen.zoom, double(k));
    // The two tables are inverses: source_column gives the board column for a scaled column,
    // column_start the first scaled column of a board column. At zoom 3, columns 3 to 5 show board
    // column 1, which starts at 3.
    for (int i = 0; i < 64 * k; ++i) EXPECT_EQ(h.d.screen.source_column[size_t(i)], i / k) << "zoom " << k << " column " << i;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(h.d.screen.column_start[size_t(i)], i * k);
  }
}

// The three zooms turn the 96 x 64 board into 144 x 96, 105 x 70 and 72 x 48, and a square into
// 48, 35 and 24 pixels.
TEST(Presenter, PartialUpdatesAtAZoomLeaveNoSeams) {
  DisplayConfig c;
  c.board_sq_w = 3;
  c.board_sq_h = 2;
  test::HeadlessDisplay h(c);
  paint_pattern(h);
  wait_command(h.d, 0.0);
  for (double z : {1.5, 35 / 32.0, 0.75}) {
    h.d.platform.window.set_client_size(int(96 * z), int(64 * z));
    pump(h.d, false);
    ASSERT_DOUBLE_EQ(h.d.screen.zoom, z);
    // Read after the full redraw for the new size, so the difference counts just the update that
    // follows.
    int64_t before = h.backend().presented_pixels;
    h.paint_square(1, 1, 212);  // one square changes
    h.paint_square(2, 0, 5);
    display_update(h.d);
    // Two of six squares changed. Even one rectangle around both would cover four, so reaching the
    // full count means the whole board was sent again.
    EXPECT_LT(h.backend().presented_pixels - before, int64_t(96 * z * 64 * z));  // less than the whole board
    // Compares the whole client, including pixels next to the changed squares, where a badly
    // rounded update edge would leave old or wrong colours.
    expect_frame_matches(h);
  }
}

TEST(Presenter, ClientFourPixelsSmallerShowsZoomOneCentred) {
  test::HeadlessDisplay h;
  paint_pattern(h);
  wait_command(h.d, 0.0);
  h.d.platform.window.set_client_size(476, 316);
  pump(h.d, false);
  EXPECT_EQ(h.d.screen.zoom, 1.0);
  EXPECT_EQ(h.d.screen.offset_x, -2);
  EXPECT_EQ(h.d.screen.offset_y, -2);
  expect_frame_matches(h);
  double x = 0, y = 0;
  // The result is in squares, with y counted upwards. Client (0, 315) is scaled pixel (2, 317)
  // because of the -2 offsets; that is 2 pixels from the left and 319 - 317 = 2 from the bottom.
  mouse_board_position(h.d.screen, 0, 315, x, y);  // the client's lower left corner
  EXPECT_DOUBLE_EQ(x, 2 / 32.0);
  EXPECT_DOUBLE_EQ(y, 2 / 32.0);
}

TEST(Window, UserDragSnapsAndMaximiseKeepsThePreferredZoom) {
  test::HeadlessDisplay h;
  wait_command(h.d, 0.0);
  // 500 x 340 averages 33.7 steps of 1/32 and snaps to 34, which is 510 x 340.
  headless_user_resize(h.d.platform, 500, 340);
  pump(h.d, false);
  pump(h.d, false);
  EXPECT_EQ(h.backend().client_w, 510);
  EXPECT_EQ(h.backend().client_h, 340);
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 34 / 32.0);
  EXPECT_DOUBLE_EQ(h.d.screen.preferred_zoom, 34 / 32.0);

  headless_user_maximise(h.d.platform, true);
  pump(h.d, false);
  EXPECT_EQ(h.backend().client_w, 1024);
  // 68/32 makes the board 1020 wide; the next step would need 1035, more than 1024 plus the slack
  // of 4.
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 68 / 32.0);
  // Maximising changes the zoom shown but not the preferred one, which matches the size found
  // again after restoring.
  EXPECT_DOUBLE_EQ(h.d.screen.preferred_zoom, 34 / 32.0);
  headless_user_maximise(h.d.platform, false);
  pump(h.d, false);
  EXPECT_EQ(h.backend().client_w, 510);
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 34 / 32.0);
}

TEST(FullScreen, LetterboxesTheBoardInTheChosenModeAndComesBack) {
  test::HeadlessDisplay h;
  paint_pattern(h);
  std::string status = "lives 3";
  status_text_command(h.d, &status);
  wait_command(h.d, 0.0);
  ASSERT_TRUE(h.backend().status_bar_shown);
  fullscreen_command(h.d, true);
  EXPECT_TRUE(fullscreen_value(h.d));
  EXPECT_TRUE(h.backend().fullscreen);
  EXPECT_EQ(h.backend().mode, (DisplayMode{640, 480}));
  EXPECT_FALSE(h.backend().status_bar_shown);
  EXPECT_EQ(h.d.screen.metrics.screen_w, 640);
  EXPECT_EQ(h.d.screen.metrics.full_h, 480);
  // 1.25 gives 600 x 400, and 1.5 would need a width of 720. The remainder of 40 x 80 is split
  // into the offsets 20 and 40, so both corners tested below lie in the bands.
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 1.25);
  EXPECT_EQ(h.d.screen.offset_x, 20);
  EXPECT_EQ(h.d.screen.offset_y, 40);
  EXPECT_EQ(h.client_pixel(0, 0), kFullScreenBandColour);
  EXPECT_EQ(h.client_pixel(639, 479), kFullScreenBandColour);
  // An ordinary update must not bring the bar back while the status text is still set.
  display_update(h.d);
  EXPECT_FALSE(h.backend().status_bar_shown);  // no status bar in full screen

  fullscreen_command(h.d, std::nullopt);  // toggles back
  EXPECT_FALSE(fullscreen_value(h.d));
  EXPECT_EQ(h.backend().client_w, 480);
  EXPECT_EQ(h.backend().client_h, 320);
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 1.0);
  EXPECT_EQ(h.d.screen.metrics.screen_w, 1024);
  display_update(h.d);
  EXPECT_TRUE(h.backend().status_bar_shown);
  expect_frame_matches(h);
}

// Several rounds are needed to catch a size that drifts a little with each switch. The preferred
// zoom also has to stay 1, untouched by the zoom used in full screen.
TEST(FullScreen, ASmallBoardsWindowComesBackAtItsOwnSizeEveryTime) {
  DisplayConfig c;
  c.board_sq_w = 2;
  c.board_sq_h = 2;
  test::HeadlessDisplay h(c);
  wait_command(h.d, 0.0);
  for (int round = 0; round < 3; ++round) {
    fullscreen_command(h.d, true);
    fullscreen_command(h.d, false);
    EXPECT_EQ(h.backend().client_w, 64) << round;
    EXPECT_EQ(h.backend().client_h, 64) << round;
    EXPECT_DOUBLE_EQ(h.d.screen.preferred_zoom, 1.0) << round;
  }
}

TEST(FullScreen, LargeBoardScalesDownInQuartersAndRefusalsChangeNothing) {
  test::HeadlessDisplay h;
  // 60 x 37 squares are 1920 x 1184 pixels. In 1024 x 768, a zoom of 0.75 would be 1440 wide, so
  // 0.5 is used: 960 x 592, with offsets 32 and 88.
  ASSERT_TRUE(board_replaced(h.d, 60, 37));
  fullscreen_command(h.d, true);
  EXPECT_EQ(h.backend().mode, (DisplayMode{1024, 768}));  // no mode is large enough: the last
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 0.5);
  EXPECT_EQ(h.d.screen.offset_x, 32);
  EXPECT_EQ(h.d.screen.offset_y, 88);
  ASSERT_TRUE(board_replaced(h.d, 15, 10));  // a smaller board picks its mode again
  EXPECT_EQ(h.backend().mode, (DisplayMode{640, 480}));
  EXPECT_DOUBLE_EQ(h.d.screen.zoom, 1.25);
  fullscreen_command(h.d, false);

  h.d.frame.board_hidden = true;  // controls cover the board
  fullscreen_command(h.d, true);
  // A refused request must leave both the engine's own value and the backend's mode as they were.
  EXPECT_FALSE(fullscreen_value(h.d));
  EXPECT_FALSE(h.backend().fullscreen);
}

}  // namespace
}  // namespace velmo
