/*
 * Drives the display loop on a headless backend, where time passes only as the loop takes timer
 * events, so tick counts can be compared exactly. Apart from the pure conversion of seconds, each
 * test builds a HeadlessDisplay, moves it on with wait_command, tick or yield_check, and then
 * reads the shared frame state, the stop flags or what the backend recorded. The window appears
 * with the first wait, even one of zero ticks, so tests of later updates begin with one. Painted
 * layers and new texts reach the backend only through a display update.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "display_fixture.hpp"
#include "graphics/frame_loop.hpp"

namespace velmo {
namespace {

using test::HeadlessDisplay;

// Seconds are scaled by about 18.2 and rounded to the nearest tick, keeping the sign. NaN and
// values too large for 32 bits both become INT32_MIN.
TEST(WaitCommand, SecondsBecomeTicksWithTheThirtyTwoBitRule) {
  struct Case {
    double seconds;
    int32_t ticks;
  } cases[] = {
      {0.05, 1},      // 0.91 ticks
      {0.02, 0},      // 0.36 ticks
      {1.0, 18},      // 18.2
      {0.0275, 1},    // 0.5007: just above the half
      {10.0, 182},    // 182.06
      {-1.0, -18},
      {0.0, 0},
      {NAN, INT32_MIN},
      {1e10, INT32_MIN},  // outside the 32-bit range
  };
  for (const Case& c : cases) EXPECT_EQ(seconds_to_ticks(c.seconds), c.ticks) << c.seconds;
}

// A missing duration waits one tick, and a negative one none. The tick counter and the backend's
// timer events must advance together, so each tick waited uses up exactly one event.
TEST(WaitCommand, WaitsTheRoundedNumberOfTicks) {
  HeadlessDisplay h;
  struct Step {
    std::optional<double> seconds;
    int64_t ticks;
  } steps[] = {{0.05, 1}, {0.02, 0}, {std::nullopt, 1}, {1.0, 18}, {0.0, 0}, {-3.0, 0}};
  for (const Step& s : steps) {
    int64_t before = h.d.frame.ticks, taken = h.backend().timer_events;
    wait_command(h.d, s.seconds);
    // -99 only labels the case without a duration in a failure message.
    EXPECT_EQ(h.d.frame.ticks - before, s.ticks) << (s.seconds ? *s.seconds : -99);
    EXPECT_EQ(h.backend().timer_events - taken, s.ticks);
  }
}

// 0.02 seconds rounds to zero ticks, so nothing is waited for, yet the window must appear with the
// 15 x 10 squares of the board drawn.
TEST(WaitCommand, NonBlockingWaitStillShowsTheWindowAndDrawsTheBoard) {
  HeadlessDisplay h;
  EXPECT_FALSE(h.backend().visible);
  wait_command(h.d, 0.02);
  EXPECT_EQ(h.d.frame.ticks, 0);
  EXPECT_TRUE(h.backend().visible);
  EXPECT_TRUE(h.d.frame.window_shown);
  ASSERT_EQ(h.backend().client_w, 480);
  ASSERT_EQ(h.backend().client_h, 320);
  for (uint32_t px : h.backend().frame) ASSERT_EQ(px, 0x000000u);  // colour 223 everywhere
}

// 100 seconds would be about 1820 ticks. The stop flag stays set after the first wait, which is
// why the second one returns without a tick.
TEST(WaitCommand, ClosingTheWindowEndsALongWait) {
  HeadlessDisplay h;
  headless_user_close(h.d.platform);
  wait_command(h.d, 100.0);
  EXPECT_EQ(h.stop.bits, kStopQuit);
  EXPECT_EQ(h.d.frame.ticks, 1);  // the pump that took the quit notice
  wait_command(h.d, 100.0);
  EXPECT_EQ(h.d.frame.ticks, 1);  // a stopped program does not wait
}

TEST(WaitCommand, PauseKeepsTheWaitGoingUntilReleased) {
  HeadlessDisplay h;
  // Hooks are a plain function plus a void pointer, so the lambdas cannot capture and get their
  // state through this struct.
  struct Ctx {
    DisplayState* d;
    std::vector<int64_t> sprite_ticks;
  } ctx{&h.d, {}};
  // The mouse hook also runs on paused ticks, so it can end the pause. Its slot comes before the
  // sprites, which therefore already run in tick 5, the same tick that releases them.
  set_tick_hook(h.d.frame, TickSlot::mouse, TickHook{[](void* c) {
                                              auto* x = static_cast<Ctx*>(c);
                                              if (x->d->frame.ticks == 5) x->d->frame.paused = false;
                                            },
                                            &ctx});
  set_tick_hook(h.d.frame, TickSlot::sprites, TickHook{[](void* c) {
                                                auto* x = static_cast<Ctx*>(c);
                                                x->sprite_ticks.push_back(x->d->frame.ticks);
                                              },
                                              &ctx});
  h.d.frame.paused = true;
  // 0.05 seconds is a single tick, but paused ticks do not end the wait, so it lasts until tick 5.
  wait_command(h.d, 0.05);
  EXPECT_EQ(h.d.frame.ticks, 5);
  EXPECT_EQ(ctx.sprite_ticks, (std::vector<int64_t>{5}));  // sprites stood still while paused
}

TEST(TickHooks, RunInTheirOrderAndSpritesRestWhilePaused) {
  HeadlessDisplay h;
  std::vector<int> order;
  struct Slot {
    std::vector<int>* order;
    int id;
  } slots[size_t(TickSlot::count)];
  // Each hook gets the address of its own array element, which stays put while the ticks run.
  for (int i = 0; i < int(TickSlot::count); ++i) {
    slots[i] = Slot{&order, i};
    set_tick_hook(h.d.frame, TickSlot(i), TickHook{[](void* c) {
                                             auto* s = static_cast<Slot*>(c);
                                             s->order->push_back(s->id);
                                           },
                                           &slots[i]});
  }
  tick(h.d);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(h.d.frame.refresh_countdown, kRefreshTicks - 1);
  order.clear();
  h.d.frame.paused = true;
  tick(h.d);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // all but the sprites
  EXPECT_EQ(h.d.frame.refresh_countdown, kRefreshTicks - 1);  // no refresh either
}

// Records the tick of every display update that composed the board.
struct UpdateLog {
  DisplayState* d = nullptr;
  std::vector<int64_t> ticks;
  static void run(DisplayState& d, void* c) { static_cast<UpdateLog*>(c)->ticks.push_back(d.frame.ticks); }
};

// The log is attached after the first wait, so the drawing that shows the window is not recorded.
// That wait takes no tick, and counting starts from 0.
TEST(RefreshCountdown, TicksAloneRefreshEveryFourthTick) {
  HeadlessDisplay h;
  wait_command(h.d, 0.0);  // shows the window
  UpdateLog log;
  h.d.frame.compose.sprites_above = ComposeHook{UpdateLog::run, &log};
  for (int i = 0; i < 12; ++i) tick(h.d);
  EXPECT_EQ(log.ticks, (std::vector<int64_t>{4, 8, 12}));
}

TEST(RefreshCountdown, BusyLoopRefreshesAtEveryTickAfterItsFirst) {
  HeadlessDisplay h;
  wait_command(h.d, 0.0);
  UpdateLog log;
  h.d.frame.compose.sprites_above = ComposeHook{UpdateLog::run, &log};
  LoopRefresh loop = loop_refresh_start(h.d);
  // A tick takes kYieldPasses passes for each look at the queue, times the number of looks the
  // headless backend needs before it hands out a tick. Ten times this gives exactly ten ticks.
  const int passes_per_tick = kYieldPasses * kHeadlessChecksPerTick;
  for (int i = 0; i < passes_per_tick * 10; ++i) yield_check(h.d, loop);
  EXPECT_EQ(h.d.frame.ticks, 10);
  EXPECT_EQ(log.ticks, (std::vector<int64_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// 500 passes make 10 looks at the queue, too few for the backend to produce a tick.
TEST(RefreshCountdown, LoopLooksAtTheQueueOnlyEveryFiftyPasses) {
  HeadlessDisplay h;
  LoopRefresh loop = loop_refresh_start(h.d);
  for (int i = 0; i < kYieldPasses * 10; ++i) yield_check(h.d, loop);
  EXPECT_EQ(h.backend().checks, 10);
  EXPECT_EQ(h.d.frame.ticks, 0);
}

// Both a waiting program and a busy loop must stop at the limit with the same flag as a closed
// window. The guard bounds the loop, so a limit that fails to act ends in a failed check instead
// of a hang.
TEST(MaxTicks, ActsAsClosingTheWindowAfterNTicks) {
  for (bool busy : {false, true}) {
    DisplayConfig c;
    c.max_ticks = 5;
    HeadlessDisplay h(c);
    LoopRefresh loop = loop_refresh_start(h.d);
    for (int guard = 0; guard < 1000000 && !any_stop(h.stop); ++guard) {
      if (busy) yield_check(h.d, loop);
      else wait_command(h.d, std::nullopt);
    }
    EXPECT_EQ(h.stop.bits, kStopQuit) << busy;
    EXPECT_EQ(h.d.frame.ticks, 5) << busy;
  }
  // Zero is a real limit, not "no limit": the 18-tick wait ends after its first tick.
  DisplayConfig none;
  none.max_ticks = 0;
  HeadlessDisplay h(none);
  wait_command(h.d, 1.0);
  EXPECT_EQ(h.stop.bits, kStopQuit);
  EXPECT_EQ(h.d.frame.ticks, 1);
}

// The commands return the whole text, including the part after the carriage return; only what is
// shown gets cut. A null argument reads the current text and leaves it unchanged.
TEST(StatusAndCaption, TextsApplyAtTheNextUpdateCutAtCarriageReturn) {
  HeadlessDisplay h;
  wait_command(h.d, 0.0);
  std::string status = "Score\r12", caption = "Game \xE9t\xE9\rhidden";
  EXPECT_EQ(status_text_command(h.d, &status), status);
  EXPECT_EQ(caption_text_command(h.d, &caption), caption);
  EXPECT_FALSE(h.backend().status_bar_shown);  // nothing before the update
  display_update(h.d);
  EXPECT_EQ(h.backend().status_text, "Score");
  EXPECT_TRUE(h.backend().status_bar_shown);
  EXPECT_EQ(h.backend().caption, "Game \xC3\xA9t\xC3\xA9");  // code page 1252 to UTF-8
  EXPECT_EQ(h.backend().client_h, 320);                       // the bar adds to the window, not the board

  std::string empty;
  status_text_command(h.d, &empty);
  display_update(h.d);
  EXPECT_FALSE(h.backend().status_bar_shown);
  std::string just_return = "\rx";
  status_text_command(h.d, &just_return);
  display_update(h.d);
  EXPECT_FALSE(h.backend().status_bar_shown);  // empty before the return
  EXPECT_EQ(*&status_text_command(h.d, nullptr), just_return);
}

// Board rows count upward and client rows downward, so square row 0 appears at client rows 288 to
// 319. The update sends the dirty squares and then clears both the flags and the dirty rectangle.
TEST(Composition, ADirtySquareShowsTheBackgroundLayer) {
  HeadlessDisplay h;
  wait_command(h.d, 0.0);
  int64_t before = h.backend().presented_pixels;
  h.paint_square(1, 0, 2);     // red, in the lowest row of squares
  h.paint_background(100, 100, 2);  // painted but not marked dirty: stays unseen
  display_update(h.d);
  EXPECT_EQ(h.backend().presented_pixels - before, 32 * 32);  // only the changed square went out
  EXPECT_TRUE(dirty_rect_empty(h.d.frame));
  for (uint8_t flag : h.d.frame.dirty_squares) EXPECT_EQ(flag, 0);
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 480; ++x) {
      bool red = x >= 32 && x < 64 && y >= 288;
      ASSERT_EQ(h.client_pixel(x, y), red ? 0xFF0000u : 0x000000u) << x << "," << y;
    }
}

TEST(Board, RebuildRefillsTheBackgroundAndRefusesBoardsTooLarge) {
  HeadlessDisplay h;
  wait_command(h.d, 0.0);
  h.paint_square(0, 0, 2);
  ASSERT_TRUE(board_replaced(h.d, 20, 12));
  EXPECT_EQ(h.d.frame.board_w, 640);
  EXPECT_EQ(h.d.frame.board_h, 384);
  EXPECT_EQ(h.backend().client_w, 640);  // the window follows the board
  EXPECT_EQ(h.backend().client_h, 384);
  for (uint8_t px : h.d.frame.background) ASSERT_EQ(px, kBackgroundFill);
  for (uint32_t px : h.backend().frame) ASSERT_EQ(px, 0x000000u);  // recomposed: the red square is gone
  // A refused size must leave the present board as it was, here still 640 pixels wide.
  EXPECT_FALSE(board_rebuild(h.d, 100000, 100000));
  EXPECT_EQ(h.d.frame.board_w, 640);
  ASSERT_TRUE(board_rebuild(h.d, 0, -4));  // at least one square each way
  EXPECT_EQ(h.d.frame.board_w, 32);
  EXPECT_EQ(h.d.frame.board_h, 32);
}

TEST(DirtyMarking, PixelRectanglesMarkTheSquaresTheyTouchClampedToTheBoard) {
  HeadlessDisplay h;
  FrameState& f = h.d.frame;
  // Cleared first so that the list below holds only the marks made here.
  std::fill(f.dirty_squares.begin(), f.dirty_squares.end(), uint8_t(0));
  mark_pixels_dirty(f, 31, 0, 32, 40);  // squares 0..1 by 0..1
  mark_pixels_dirty(f, -100, -100, -1, -1);
  // Starts in square column 14 and row 9, the last ones, so the clamped rectangle marks only 9 *
  // 15 + 14 = 149.
  mark_pixels_dirty(f, 470, 310, 9000, 9000);
  std::vector<int> dirty;
  for (size_t i = 0; i < f.dirty_squares.size(); ++i)
    if (f.dirty_squares[i]) dirty.push_back(int(i));
  EXPECT_EQ(dirty, (std::vector<int>{0, 1, 15, 16, 149}));
  // The dirty rectangle is kept in client pixels with y downward and exclusive far edges: the
  // lowest square spans 320 - 32 = 288 to 320.
  reset_dirty_rect(f);
  extend_dirty_square(f, 0, 0);
  EXPECT_EQ(f.dirty.left, 0);
  EXPECT_EQ(f.dirty.right, 32);
  EXPECT_EQ(f.dirty.top, 288);
  EXPECT_EQ(f.dirty.bottom, 320);
}

}  // namespace
}  // namespace velmo
