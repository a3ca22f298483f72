// screen_snapshot: the window is hidden for its ticks, the board-sized rectangle centred on
// the shown board is read from the screen, and its colours become the layer bottom-up;
// where nothing can be read the layer stays. A stand-in screen replaces the headless
// backend's two screen operations.
#include <gtest/gtest.h>

#include "board_fixture.hpp"
#include "graphics/board.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/sprite_file.hpp"
#include "media_fixture.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

using test::Board;

// A board of w x h squares with empty pictures: every square shows the layer.
ProgramImage empty_board(int w, int h) {
  ProgramImage img = test::built("function main\n");
  img.maps = {test::map_record(w, h, std::vector<std::pair<int32_t, uint32_t>>(size_t(w * h), {-1, 0}))};
  return img;
}

// Shows the window as the first display update does and composes the board once.
void show(Board& b) {
  display_update(b.h->d);
  display_update(b.h->d);
  ASSERT_TRUE(b.h->backend().visible);
  for (uint8_t d : b.f().dirty_squares) ASSERT_EQ(d, 0);
}

void paint_layer(Board& b) {
  for (size_t i = 0; i < b.f().background.size(); ++i) b.f().background[i] = uint8_t(2 + i % 210);
}

// The screen behind the window: the client sits at (100, 200); what is read is recorded.
struct StandIn {
  Board* board = nullptr;
  int x = 0, y = 0, w = 0, h = 0, captures = 0;
  bool visible_at_capture = true;
  int64_t ticks_at_capture = 0;
  static inline StandIn* current = nullptr;
  WindowOps ops{};

  // Red counts columns, green rows from the top; blue is constant.
  static uint8_t red(int i) { return uint8_t(i * 255 / 159); }
  static uint8_t green(int t) { return uint8_t(t * 4); }

  explicit StandIn(Board& b) : board(&b) {
    current = this;
    ops = *b.h->d.platform.window.ops;
    ops.client_to_screen = [](void*, int& cx, int& cy) {
      cx += 100;
      cy += 200;
      return true;
    };
    ops.capture_screen = [](void*, int sx, int sy, int sw, int sh, std::vector<uint8_t>& rgb) {
      StandIn& s = *current;
      s.x = sx, s.y = sy, s.w = sw, s.h = sh;
      ++s.captures;
      s.visible_at_capture = s.board->h->backend().visible;
      s.ticks_at_capture = s.board->f().ticks;
      rgb.resize(size_t(sw) * size_t(sh) * 3);
      for (int t = 0; t < sh; ++t)
        for (int i = 0; i < sw; ++i) {
          uint8_t* p = rgb.data() + (size_t(t) * size_t(sw) + size_t(i)) * 3;
          p[0] = red(i), p[1] = green(t), p[2] = 180;
        }
      return true;
    };
    b.h->d.platform.window.ops = &ops;
  }
  ~StandIn() { current = nullptr; }
};

TEST(ScreenSnapshot, WithoutAScreenTheLayerStaysAndTheSquaresAreRecomposed) {
  Board b(empty_board(3, 2));
  paint_layer(b);
  ASSERT_NO_FATAL_FAILURE(show(b));
  const std::vector<uint8_t> layer(b.f().background);
  const int64_t ticks = b.f().ticks;
  screen_snapshot(*b.e);
  EXPECT_EQ(b.f().background, layer);
  EXPECT_EQ(b.f().ticks, ticks + kSnapshotHideTicks);  // the hidden window's wait
  EXPECT_TRUE(b.h->backend().visible);                  // shown again
  for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 1);

  // Before the first display update the window is not shown: nothing to hide, no wait.
  Board fresh(empty_board(3, 2));
  screen_snapshot(*fresh.e);
  EXPECT_EQ(fresh.f().ticks, 0);
  EXPECT_FALSE(fresh.h->backend().visible);
  EXPECT_FALSE(fresh.f().window_shown);
}

TEST(ScreenSnapshot, TheScreenBehindTheBoardBecomesTheLayerBottomUp) {
  Board b(empty_board(5, 2));  // 160 x 64 pixels
  ASSERT_NO_FATAL_FAILURE(show(b));
  StandIn screen(b);
  // A zoomed board: the rectangle is centred on it. (zoom - 1) x 160 / 2 = 2.5 rounds to
  // the even 2; (zoom - 1) x 64 / 2 = 1.
  b.h->d.screen.zoom = 1 + 1.0 / 32;
  b.h->d.screen.offset_x = 7;
  b.h->d.screen.offset_y = -3;
  const int64_t ticks = b.f().ticks;
  screen_snapshot(*b.e);
  ASSERT_EQ(screen.captures, 1);
  EXPECT_EQ(screen.x, 100 + 7 + 2);
  EXPECT_EQ(screen.y, 200 - 3 + 1);
  EXPECT_EQ(screen.w, 160);
  EXPECT_EQ(screen.h, 64);
  EXPECT_FALSE(screen.visible_at_capture);
  EXPECT_EQ(screen.ticks_at_capture, ticks + kSnapshotHideTicks);
  EXPECT_TRUE(b.h->backend().visible);

  const PaletteState& pal = engine_palette();
  ASSERT_NE(colour_lookup(pal, StandIn::red(0), StandIn::green(0), 180),
            colour_lookup(pal, StandIn::red(0), StandIn::green(63), 180));
  size_t differing = 0;
  for (int t = 0; t < 64; ++t)
    for (int i = 0; i < 160; ++i)
      differing += b.layer(i, 63 - t) != colour_lookup(pal, StandIn::red(i), StandIn::green(t), 180);
  EXPECT_EQ(differing, 0u);
  for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 1);
  // The next display update shows the new layer.
  display_update(b.h->d);
  EXPECT_EQ(b.back(159, 63), colour_lookup(pal, StandIn::red(159), StandIn::green(0), 180));
}

}  // namespace
}  // namespace velmo
