#include <gtest/gtest.h>
#include <time.h>

#include "platform/headless/headless_platform.hpp"

namespace velmo {
namespace {

struct Backend {
  Platform p;
  explicit Backend(bool realtime = false) { open_headless_platform(p, HeadlessConfig{realtime}); }
  ~Backend() { close_platform(p); }
  HeadlessBackend& h() { return *headless_backend(p); }
};

TEST(HeadlessClock, BusyWorkMakesATickPendingAfterAFixedNumberOfChecks) {
  Backend b;
  b.p.events.start_timer(55);
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i < kHeadlessChecksPerTick; ++i) ASSERT_FALSE(b.p.events.timer_pending()) << i;
    PlatformEvent e;
    ASSERT_FALSE(b.p.events.next_event(false, e));  // nothing due yet
    EXPECT_TRUE(b.p.events.timer_pending());
    EXPECT_TRUE(b.p.events.timer_pending());  // looking does not take it
    ASSERT_TRUE(b.p.events.next_event(false, e));
    EXPECT_EQ(e.kind, EventKind::timer);
    EXPECT_FALSE(b.p.events.next_event(false, e));  // one tick, not a burst
  }
  EXPECT_EQ(b.h().timer_events, 3);
}

TEST(HeadlessClock, BlockingWaitTakesTheNextTickAtOnce) {
  Backend b;
  PlatformEvent e;
  EXPECT_FALSE(b.p.events.next_event(true, e));  // no timer: nothing can come
  b.p.events.start_timer(1000000);               // the period does not matter in virtual time
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(b.p.events.next_event(true, e));
    ASSERT_EQ(e.kind, EventKind::timer);
  }
  EXPECT_EQ(b.h().timer_events, 1000);
  b.p.events.stop_timer();
  EXPECT_FALSE(b.p.events.timer_pending());
}

TEST(HeadlessClock, QuitComesOnceAndBeforeTheTimer) {
  Backend b;
  b.p.events.start_timer(55);
  headless_user_resize(b.p, 100, 50);
  b.p.events.post_quit();
  b.p.events.post_quit();
  PlatformEvent e;
  ASSERT_TRUE(b.p.events.next_event(true, e));
  EXPECT_EQ(e.kind, EventKind::resized);
  EXPECT_EQ(e.a, 1);  // the user did it
  ASSERT_TRUE(b.p.events.next_event(true, e));
  EXPECT_EQ(e.kind, EventKind::quit);
  ASSERT_TRUE(b.p.events.next_event(true, e));
  EXPECT_EQ(e.kind, EventKind::timer);
}

TEST(HeadlessClock, RealtimePacesTicksWithTheWallClock) {
  Backend b(true);
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  b.p.events.start_timer(5);
  PlatformEvent e;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.p.events.next_event(true, e));
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
  EXPECT_GE(ms, 15.0);  // three periods at least: never sooner than the clock allows
}

TEST(HeadlessWindow, PresentAndFillAreClippedToTheClient) {
  Backend b;
  MainWindow& w = b.p.window;
  uint32_t pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = uint32_t(i) * 0x010101u;
  w.set_palette(pal);
  w.set_client_size(8, 4);
  uint8_t px[6 * 3];
  for (int i = 0; i < 18; ++i) px[i] = uint8_t(10 + i);
  // Bottom-up source: first_row is the last stored row, walking backwards.
  PixelBlock block{px + 12, -6, 6, 3};
  w.present(block, 5, -1);  // hangs over the right and the top edge
  w.fill(-3, 3, 5, 10, 0xABCDEF);
  const HeadlessBackend& h = b.h();
  ASSERT_EQ(h.frame.size(), 32u);
  auto at = [&](int x, int y) { return h.frame[size_t(y) * 8 + size_t(x)]; };
  EXPECT_EQ(at(5, 0), pal[16]);  // source row 1 (second from the top), column 0
  EXPECT_EQ(at(7, 0), pal[18]);
  EXPECT_EQ(at(5, 1), pal[10]);  // source row 2: the first stored row
  EXPECT_EQ(at(4, 0), kHeadlessUnpainted);
  EXPECT_EQ(at(5, 2), kHeadlessUnpainted);
  EXPECT_EQ(at(0, 3), 0xABCDEFu);
  EXPECT_EQ(at(1, 3), 0xABCDEFu);
  EXPECT_EQ(at(2, 3), kHeadlessUnpainted);
  EXPECT_EQ(h.presented_pixels, 3 * 2);
}

}  // namespace
}  // namespace velmo
