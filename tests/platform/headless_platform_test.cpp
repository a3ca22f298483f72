#include <gtest/gtest.h>
#include <time.h>

#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_widgets.hpp"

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

// Extra windows are modal while shown, as on the desktop: the window shown last takes the
// user's input; the main window and the windows below take no clicks and no closing.
TEST(HeadlessWidgets, ShownExtraWindowsAreModal) {
  Backend b;
  Widgets w = headless_widgets(b.p);
  ASSERT_TRUE(w.available());
  HeadlessWidgets& m = *headless_widget_model(b.p);
  const WidgetOps& o = *w.ops;
  auto make = [&](int32_t item, int32_t kind, WidgetHandle parent) {
    const WidgetHandle h = o.create(w.self, WidgetSpec{.item = item, .kind = kind, .parent = parent});
    o.show(w.self, h, true);
    return h;
  };
  make(1, 2, 0);                                    // a button of the main window
  const WidgetHandle a = make(2, 0, 0);             // window A over the main window
  make(3, 2, a);                                    // a button of A
  const WidgetHandle inner = make(4, 0, a);         // window B over A
  make(5, 5, inner);                                // a check box of B
  auto clicks = [&](int32_t item) {
    m.queue->clear();
    return headless_click(m, item);
  };
  auto closes = [&](int32_t item) {
    m.queue->clear();
    headless_close_window(m, item);
    return !m.queue->empty();
  };
  struct Step {
    const char* name;
    void (*change)(const WidgetOps&, void*, WidgetHandle, WidgetHandle);
    bool main_button, a_button, b_box, a_closes, b_closes;
  } const steps[] = {
      {"B over A over the main window", nullptr, false, false, true, false, true},
      {"B hidden: A takes input", [](const WidgetOps& o, void* s, WidgetHandle, WidgetHandle b_) { o.show(s, b_, false); },
       false, true, false, true, false},
      {"A shown again after B: A on top", [](const WidgetOps& o, void* s, WidgetHandle a_, WidgetHandle b_) {
         o.show(s, b_, true);
         o.show(s, a_, false);
         o.show(s, a_, true);
       }, false, true, false, true, false},
      {"both gone: the main window", [](const WidgetOps& o, void* s, WidgetHandle a_, WidgetHandle b_) {
         o.destroy(s, b_);
         o.destroy(s, a_);
       }, true, false, false, false, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    if (st.change) st.change(o, w.self, a, inner);
    EXPECT_EQ(clicks(1), st.main_button);
    EXPECT_EQ(clicks(3), st.a_button);
    EXPECT_EQ(clicks(5), st.b_box);
    EXPECT_EQ(closes(2), st.a_closes);
    EXPECT_EQ(closes(4), st.b_closes);
  }
}

}  // namespace
}  // namespace velmo
