// Desktop checks of the GTK backend in a real X server (run by run_desktop.sh under Xvfb):
// the window shows exactly the frame the headless backend computes, a drag snaps to
// 1/32 of the board, full screen letterboxes the mode on the monitor, the screen is read
// back where the client lies, and closing the window stops the program. With --idle
// SECONDS it instead waits like an idle program and reports the processor time it used.
#include <gtest/gtest.h>
// After GoogleTest: the X11 headers define None and Bool.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/frame_loop.hpp"
#include "graphics/png_file.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/headless/headless_platform.hpp"

namespace velmo {
namespace {

std::string run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Screenshots go to VELMO_DESKTOP_OUT, for a person to look at; none without it.
void save_shot(const std::string& name, int w, int h, const uint32_t* rgb) {
  if (const char* d = std::getenv("VELMO_DESKTOP_OUT")) write_png_rgb(std::string(d) + "/" + name + ".png", w, h, rgb);
}

// The window's size as the X server has it (xdotool getwindowgeometry).
bool x_geometry(unsigned long xid, int& x, int& y, int& w, int& h) {
  std::string g = run("xdotool getwindowgeometry " + std::to_string(xid));
  const char* pos = std::strstr(g.c_str(), "Position: ");
  const char* geo = std::strstr(g.c_str(), "Geometry: ");
  return pos && geo && std::sscanf(pos, "Position: %d,%d", &x, &y) == 2 &&
         std::sscanf(geo, "Geometry: %dx%d", &w, &h) == 2;
}

void paint_pattern(DisplayState& d) {
  FrameState& f = d.frame;
  for (int y = 0; y < f.board_h; ++y)
    for (int x = 0; x < f.board_w; ++x)
      f.background[size_t(y) * size_t(f.board_w) + size_t(x)] = uint8_t(2 + (x / 3 + y * 5 + (x ^ y)) % 222);
  mark_all_dirty(f);
}

// The same run on both backends.
struct Pair {
  StopFlags gtk_stop, headless_stop;
  DisplayState gtk, headless;
  bool ok = false;

  explicit Pair(const std::string& caption) {
    DisplayConfig c;
    c.zoom = 1;  // these checks compare with frames at zoom 1
    c.caption = caption;
    c.stop = &gtk_stop;
    ok = graphics_start(gtk, c);
    c.headless = true;
    c.stop = &headless_stop;
    ok = graphics_start(headless, c) && ok;
  }
  ~Pair() {
    graphics_stop(gtk);
    graphics_stop(headless);
  }
  unsigned long xid() { return gtk_platform_window_id(gtk.platform); }
  template <class F>
  void both(F f) {
    f(gtk);
    f(headless);
  }
  // Lets the display server catch up while the program keeps waiting.
  void settle(int ms = 250) {
    for (int i = 0; i < 3; ++i) {
      wait_command(gtk, 0.0);
      gtk_platform_settle(gtk.platform, ms / 3);
    }
  }
  HeadlessBackend& hb() { return *headless_backend(headless.platform); }

  // Gives the headless window the GTK client size, then compares what both show.
  void expect_same_picture(const std::string& name) {
    settle();
    WindowInfo gi = gtk.platform.window.info();
    HeadlessBackend& h = hb();
    if (h.client_w != gi.client_w || h.client_h != gi.client_h) {
      headless.platform.window.set_client_size(gi.client_w, gi.client_h);
      pump(headless, false);
    }
    std::vector<uint32_t> shot;
    int w = 0, hgt = 0;
    ASSERT_TRUE(gtk_platform_capture_client(gtk.platform, shot, w, hgt));
    save_shot("desktop_" + name, w, hgt, shot.data());
    ASSERT_EQ(w, h.client_w) << name;
    ASSERT_EQ(hgt, h.client_h) << name;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < shot.size(); ++i)
      if (shot[i] != h.frame[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << name << ": first difference at " << first % size_t(w) << "," << first / size_t(w)
                             << " screen " << std::hex << shot[first] << " headless " << h.frame[first];
  }
};

TEST(Desktop, WindowShowsTheHeadlessFrameWithTitleAndStatusBar) {
  Pair p("Velmo desktop \xE9t\xE9");  // code page 1252
  ASSERT_TRUE(p.ok);
  p.both([](DisplayState& d) {
    paint_pattern(d);
    wait_command(d, 0.0);
  });
  p.settle();
  unsigned long xid = p.xid();
  ASSERT_NE(xid, 0u);
  int scale = p.gtk.platform.window.info().device_scale;
  EXPECT_EQ(p.gtk.screen.zoom, double(scale));  // a board pixel is a whole block of device pixels
  WindowInfo gi = p.gtk.platform.window.info();
  EXPECT_EQ(gi.client_w, 480 * scale);
  EXPECT_EQ(gi.client_h, 320 * scale);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(x_geometry(xid, x, y, w, h));
  EXPECT_EQ(w, 480 * scale);
  EXPECT_EQ(h, 320 * scale);
  std::string title = run("xprop -id " + std::to_string(xid) + " _NET_WM_NAME");
  EXPECT_NE(title.find("\"Velmo desktop \xC3\xA9t\xC3\xA9\""), std::string::npos) << title;
  p.expect_same_picture("board");

  std::string status = "Score 12\rnot shown";
  p.both([&](DisplayState& d) {
    status_text_command(d, &status);
    d.frame.background[0] = 212;  // lowest left pixel turns white
    mark_square_dirty(d.frame, 0, 0);
    display_update(d);
  });
  p.settle();
  ASSERT_TRUE(x_geometry(xid, x, y, w, h));
  EXPECT_GT(h, 320 * scale);  // the status bar came below the board
  std::vector<uint32_t> whole;
  if (gtk_platform_capture_screen(p.gtk.platform, x, y, w, h, whole))
    save_shot("desktop_window_with_status", w, h, whole.data());
  EXPECT_EQ(p.gtk.platform.window.info().client_h, 320 * scale);
  p.expect_same_picture("status");
  std::string empty;
  p.both([&](DisplayState& d) {
    status_text_command(d, &empty);
    display_update(d);
  });
  p.settle();
  ASSERT_TRUE(x_geometry(xid, x, y, w, h));
  EXPECT_EQ(h, 320 * scale);
}

// The label of the window's status bar, found among the toplevels' widgets.
GtkWidget* status_label(GtkWidget* w) {
  if (GTK_IS_STATUSBAR(w)) {
    GtkWidget* area = gtk_statusbar_get_message_area(GTK_STATUSBAR(w));
    GList* kids = gtk_container_get_children(GTK_CONTAINER(area));
    GtkWidget* label = kids && GTK_IS_LABEL(kids->data) ? GTK_WIDGET(kids->data) : nullptr;
    g_list_free(kids);
    return label;
  }
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* k = kids; k && !found; k = k->next) found = status_label(GTK_WIDGET(k->data));
  g_list_free(kids);
  return found;
}

// A child reads the hedgehog's status texts whole in the smallest window, zoom 1: none is
// cut short or ellipsized, so "Esc quits" is always there to read. The texts as the game
// shows them, the changing ones at their longest.
TEST(Desktop, HedgehogStatusTextsFitTheWindowAtZoomOne) {
  const char* const texts[] = {
      "Eat 10 apples, then go home. Arrow keys move. Esc quits.",
      "The gate is locked: 10 apples to go.",
      "The gate is open!",
      "Apples: 10 of 10   Steps: 9999",
      "All 10 apples! Now hurry to the gate.   Steps: 9999",
      "Home with all 10 apples in 9999 steps. Esc quits.",
  };
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.zoom = 1;
  c.stop = &stop;
  ASSERT_TRUE(graphics_start(d, c));
  GtkWidget* label = nullptr;
  for (const char* t : texts) {
    std::string s = t;
    status_text_command(d, &s);
    for (int i = 0; i < 3; ++i) {
      wait_command(d, 0.0);
      gtk_platform_settle(d.platform, 80);
    }
    if (!label) {
      GList* tops = gtk_window_list_toplevels();
      for (GList* w = tops; w && !label; w = w->next) label = status_label(GTK_WIDGET(w->data));
      g_list_free(tops);
    }
    ASSERT_NE(label, nullptr);
    int natural = 0, minimum = 0;
    gtk_widget_get_preferred_width(label, &minimum, &natural);
    const int room = gtk_widget_get_allocated_width(label);
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label)))) << t;
    EXPECT_LE(natural, room) << t;
  }
  graphics_stop(d);
}

TEST(Desktop, DraggedSizeSnapsToAThirtySecondOfTheBoard) {
  Pair p("snap");
  ASSERT_TRUE(p.ok);
  p.both([](DisplayState& d) {
    paint_pattern(d);
    wait_command(d, 0.0);
  });
  p.settle();
  int scale = p.gtk.platform.window.info().device_scale;
  struct Case {
    int w, h;
  } cases[] = {{500 * scale, 340 * scale}, {760 * scale, 470 * scale}, {300 * scale, 150 * scale}};
  for (const Case& c : cases) {
    run("xdotool windowsize " + std::to_string(p.xid()) + " " + std::to_string(c.w) + " " + std::to_string(c.h));
    p.settle(400);
    WindowInfo gi = p.gtk.platform.window.info();
    int want_w = 0, want_h = 0;
    snapped_client_size(c.w / scale, c.h / scale, 480, 320, false, want_w, want_h);  // logical pixels
    want_w *= scale;
    want_h *= scale;
    EXPECT_EQ(gi.client_w, want_w) << c.w << "x" << c.h;
    EXPECT_EQ(gi.client_h, want_h) << c.w << "x" << c.h;
    EXPECT_EQ(gi.client_w % 15, 0);
    EXPECT_EQ(gi.client_w / 15 * 10, gi.client_h);  // the board's shape
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(x_geometry(p.xid(), x, y, w, h));
    EXPECT_EQ(w, want_w);
    EXPECT_EQ(h, want_h);
    EXPECT_EQ(p.gtk.screen.preferred_zoom, p.gtk.screen.zoom);
    p.expect_same_picture("snap_" + std::to_string(c.w));
  }

  // With the status bar the window is taller than the board; the snap still fits the board.
  std::string status = "status";
  p.both([&](DisplayState& d) {
    status_text_command(d, &status);
    display_update(d);
  });
  p.settle();
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(x_geometry(p.xid(), x, y, w, h));
  int bar = h - p.gtk.platform.window.info().client_h;
  ASSERT_GT(bar, 0);
  run("xdotool windowsize " + std::to_string(p.xid()) + " " + std::to_string(650 * scale) + " " +
      std::to_string(430 * scale + bar));
  p.settle(400);
  int want_w = 0, want_h = 0;
  snapped_client_size(650, 430, 480, 320, false, want_w, want_h);
  EXPECT_EQ(p.gtk.platform.window.info().client_w, want_w * scale);
  EXPECT_EQ(p.gtk.platform.window.info().client_h, want_h * scale);
  ASSERT_TRUE(x_geometry(p.xid(), x, y, w, h));
  EXPECT_EQ(h, want_h * scale + bar);
  p.expect_same_picture("snap_with_status");
}

TEST(Desktop, FullScreenShowsTheModeLetterboxedOnTheMonitor) {
  Pair p("full screen");
  ASSERT_TRUE(p.ok);
  p.both([](DisplayState& d) {
    paint_pattern(d);
    wait_command(d, 0.0);
  });
  p.settle();
  p.both([](DisplayState& d) { fullscreen_command(d, true); });
  p.settle(500);
  ASSERT_TRUE(fullscreen_value(p.gtk));
  ScreenSizes mon = p.gtk.platform.window.screen_sizes();
  EXPECT_EQ(p.gtk.screen.metrics.screen_w, 640);  // the mode is what the program sees
  EXPECT_EQ(p.gtk.screen.zoom, 1.25);
  HeadlessBackend& h = p.hb();
  ASSERT_EQ(h.mode, (DisplayMode{640, 480}));
  int k = std::min(mon.screen_w / 640, mon.screen_h / 480);
  int ox = (mon.screen_w - 640 * k) / 2, oy = (mon.screen_h - 480 * k) / 2;
  std::vector<uint32_t> shot;
  ASSERT_TRUE(gtk_platform_capture_screen(p.gtk.platform, 0, 0, mon.screen_w, mon.screen_h, shot));
  save_shot("desktop_fullscreen", mon.screen_w, mon.screen_h, shot.data());
  size_t differing = 0;
  for (int y = 0; y < mon.screen_h; ++y)
    for (int x = 0; x < mon.screen_w; ++x) {
      int mx = (x - ox) / k, my = (y - oy) / k;
      bool inside = x >= ox && y >= oy && mx < 640 && my < 480;
      uint32_t want = inside ? h.frame[size_t(my) * 640 + size_t(mx)] : 0x000000u;
      differing += shot[size_t(y) * size_t(mon.screen_w) + size_t(x)] != want;
    }
  EXPECT_EQ(differing, 0u);

  p.both([](DisplayState& d) { fullscreen_command(d, false); });
  p.settle(500);
  EXPECT_FALSE(fullscreen_value(p.gtk));
  int scale = p.gtk.platform.window.info().device_scale;
  EXPECT_EQ(p.gtk.platform.window.info().client_w, 480 * scale);
  p.expect_same_picture("after_fullscreen");
}

// Paints the root window one colour (0xRRGGBB), as xsetroot -solid does.
void set_root_colour(uint32_t rgb) {
  Display* xd = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XColor c{};
  c.red = uint16_t(((rgb >> 16) & 255) * 257);
  c.green = uint16_t(((rgb >> 8) & 255) * 257);
  c.blue = uint16_t((rgb & 255) * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(xd, DefaultColormap(xd, DefaultScreen(xd)), &c);
  XSetWindowBackground(xd, DefaultRootWindow(xd), c.pixel);
  XClearWindow(xd, DefaultRootWindow(xd));
  XSync(xd, False);
}

uint32_t rgb_at(const std::vector<uint8_t>& rgb, int w, int i, int j) {
  const uint8_t* p = rgb.data() + (size_t(j) * size_t(w) + size_t(i)) * 3;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// What a screen snapshot reads: the client's place on the screen, the screen there, and
// black for whatever lies off the screen.
TEST(Desktop, ScreenIsReadWhereTheClientLiesAndBlackOffTheScreen) {
  constexpr uint32_t kRoot = 0x6CD76C;
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.zoom = 1;  // these checks compare with frames at zoom 1
  c.stop = &stop;
  ASSERT_TRUE(graphics_start(d, c));
  set_root_colour(kRoot);
  paint_pattern(d);
  wait_command(d, 0.0);
  gtk_platform_settle(d.platform, 200);
  MainWindow& w = d.platform.window;
  const unsigned long xid = gtk_platform_window_id(d.platform);
  const int scale = w.info().device_scale;
  run("xdotool windowmove " + std::to_string(xid) + " 60 40");  // even: whole logical pixels at scale 2
  for (int i = 0; i < 3; ++i) {
    wait_command(d, 0.0);
    gtk_platform_settle(d.platform, 100);
  }
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(x_geometry(xid, wx, wy, ww, wh));
  ASSERT_EQ(wx, 60);
  ASSERT_EQ(wy, 40);
  int x = 3 * scale, y = 5 * scale;
  ASSERT_TRUE(w.client_to_screen(x, y));
  EXPECT_EQ(x, 60 + 3 * scale);
  EXPECT_EQ(y, 40 + 5 * scale);

  // Over the shown window the screen is the client area.
  std::vector<uint32_t> client;
  int cw = 0, ch = 0;
  ASSERT_TRUE(gtk_platform_capture_client(d.platform, client, cw, ch));
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(w.capture_screen(x, y, 40, 30, rgb));
  ASSERT_EQ(rgb.size(), size_t(40 * 30 * 3));
  size_t differing = 0;
  for (int j = 0; j < 30; ++j)
    for (int i = 0; i < 40; ++i)
      differing += rgb_at(rgb, 40, i, j) != client[size_t(5 * scale + j) * size_t(cw) + size_t(3 * scale + i)];
  EXPECT_EQ(differing, 0u);

  // With the window hidden: the root's colour, black where the rectangle leaves the screen.
  w.show_window(false);
  gtk_platform_settle(d.platform, 200);
  const ScreenSizes screen = w.screen_sizes();
  struct Case {
    int x, y;  // 30 x 20 pixels
  } cases[] = {{-10, -6}, {screen.screen_w - 8, screen.screen_h - 4}, {-100, 40}, {200, 100}};
  for (const Case& k : cases) {
    ASSERT_TRUE(w.capture_screen(k.x, k.y, 30, 20, rgb));
    ASSERT_EQ(rgb.size(), size_t(30 * 20 * 3));
    differing = 0;
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 30; ++i) {
        const int sx = k.x + i, sy = k.y + j;
        const bool on = sx >= 0 && sy >= 0 && sx < screen.screen_w && sy < screen.screen_h;
        differing += rgb_at(rgb, 30, i, j) != (on ? kRoot : 0x000000u);
      }
    EXPECT_EQ(differing, 0u) << "at " << k.x << "," << k.y;
  }
  set_root_colour(0x000000);
  graphics_stop(d);
}

TEST(Desktop, ClosingTheWindowStopsTheProgram) {
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.zoom = 1;  // these checks compare with frames at zoom 1
  c.stop = &stop;
  ASSERT_TRUE(graphics_start(d, c));
  wait_command(d, 0.0);
  gtk_platform_settle(d.platform, 200);
  unsigned long xid = gtk_platform_window_id(d.platform);
  ASSERT_NE(xid, 0u);
  run("xdotool windowclose " + std::to_string(xid));
  for (int i = 0; i < 100 && !any_stop(stop); ++i) wait_command(d, 0.05);
  EXPECT_EQ(stop.bits, kStopQuit);
  EXPECT_LT(d.frame.ticks, 100);
  wait_command(d, 5.0);  // returns at once
  graphics_stop(d);      // the window is gone already: nothing breaks
}

// Another client destroys the window while drawing for it is on its way: the drawing fails
// on the server, and the program still ends as for any close (not through the toolkit's
// end of the process on an unexpected error).
TEST(Desktop, WindowDestroyedWhileDrawingStopsTheProgram) {
  for (int round = 0; round < 3; ++round) {
    StopFlags stop;
    DisplayState d;
    DisplayConfig c;
    c.zoom = 1;  // these checks compare with frames at zoom 1
    c.stop = &stop;
    ASSERT_TRUE(graphics_start(d, c));
    paint_pattern(d);
    wait_command(d, 0.0);
    gtk_platform_settle(d.platform, 100);
    unsigned long xid = gtk_platform_window_id(d.platform);
    GdkWindow* win = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
    ASSERT_NE(win, nullptr);
    mark_all_dirty(d.frame);
    display_update(d);  // the whole board waits to be drawn
    run("xdotool windowclose " + std::to_string(xid));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(win, TRUE);  // drawn before the news of the destruction is read
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (int i = 0; i < 100 && !any_stop(stop); ++i) wait_command(d, 0.05);
    EXPECT_EQ(stop.bits, kStopQuit);
    graphics_stop(d);
  }
}

TEST(Desktop, WindowManagerCloseRequestStopsTheProgramButKeepsTheWindow) {
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.zoom = 1;  // these checks compare with frames at zoom 1
  c.caption = "close me";
  c.stop = &stop;
  ASSERT_TRUE(graphics_start(d, c));
  wait_command(d, 0.0);
  gtk_platform_settle(d.platform, 200);
  unsigned long xid = gtk_platform_window_id(d.platform);
  GdkWindow* win = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
  ASSERT_NE(win, nullptr);
  // What a window manager's close button delivers.
  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  ev->any.window = GDK_WINDOW(g_object_ref(win));
  gdk_event_put(ev);
  gdk_event_free(ev);
  for (int i = 0; i < 100 && !any_stop(stop); ++i) wait_command(d, 0.05);
  EXPECT_EQ(stop.bits, kStopQuit);
  EXPECT_EQ(run("xdotool getwindowname " + std::to_string(xid)), "close me");  // still there until the run ends
  graphics_stop(d);
}

// Waits like a program in a `wait` loop and prints the share of one core it used.
int idle(double seconds, bool headless_realtime) {
  StopFlags stop;
  DisplayState d;
  DisplayConfig c;
  c.zoom = 1;  // these checks compare with frames at zoom 1
  c.stop = &stop;
  c.headless = headless_realtime;
  c.realtime = headless_realtime;
  if (!graphics_start(d, c)) return 2;
  paint_pattern(d);
  wait_command(d, 0.0);
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  rusage r0{}, r1{};
  getrusage(RUSAGE_SELF, &r0);
  int64_t ticks0 = d.frame.ticks;
  double elapsed = 0;
  while (elapsed < seconds && !any_stop(stop)) {
    wait_command(d, 1.0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    elapsed = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
  }
  getrusage(RUSAGE_SELF, &r1);
  auto secs = [](const timeval& a, const timeval& b) {
    return double(b.tv_sec - a.tv_sec) + double(b.tv_usec - a.tv_usec) / 1e6;
  };
  double cpu = secs(r0.ru_utime, r1.ru_utime) + secs(r0.ru_stime, r1.ru_stime);
  std::printf("%s: %.1f s waited, %lld ticks, %.3f s processor time, %.2f %% of one core\n",
              headless_realtime ? "headless --realtime" : "gtk", elapsed, (long long)(d.frame.ticks - ticks0), cpu,
              100.0 * cpu / elapsed);
  graphics_stop(d);
  return 0;
}

}  // namespace
}  // namespace velmo

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) {
      bool headless = i + 2 < argc && std::strcmp(argv[i + 2], "--headless-realtime") == 0;
      return velmo::idle(std::atof(argv[i + 1]), headless);
    }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
