// Desktop checks of whole programs (run by run_desktop.sh under Xvfb): `velmo run` without
// --headless opens a window titled with the main function's name whose client area is the
// board, shows the headless snapshot pixel for pixel, grows by the status bar while a status
// text is set, and ends the program with its exit code when the window is closed. A screen
// snapshot takes the root window's colour into the layer; the garden example walks to the
// same board as headless. A program with its console on has no window until it switches the
// console off again.
// usage: velmo_program_check VELMO PROGRAMS_DIR EXAMPLES_DIR
#include <gtest/gtest.h>
// After GoogleTest: the X11 headers define None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../graphics/png_read.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/png_file.hpp"
#include "graphics/screen_output.hpp"
#include "graphics/sprite_file.hpp"
#include "runtime/palette.hpp"

extern char** environ;

namespace velmo {
namespace {

std::string g_velmo, g_programs, g_examples;
constexpr int kBoardW = 480, kBoardH = 320;  // a program without a map: 15 x 10 squares

double now_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Polls until `f` holds or the time is up; the display server and the program run meanwhile.
template <class F>
bool poll_until(double seconds, F f) {
  const double end = now_s() + seconds;
  for (;;) {
    if (f()) return true;
    if (now_s() > end) return false;
    usleep(10000);
  }
}

// The device pixels per logical pixel the programs run at (run_desktop.sh sets GDK_SCALE).
int device_scale() {
  const char* s = std::getenv("GDK_SCALE");
  return s && std::atoi(s) > 0 ? std::atoi(s) : 1;
}

// Screenshots go to VELMO_DESKTOP_OUT, for a person to look at; none without it.
void save_shot(const std::string& name, int w, int h, const std::vector<uint32_t>& rgb) {
  if (const char* d = std::getenv("VELMO_DESKTOP_OUT"))
    write_png_rgb(std::string(d) + "/program_" + name + ".png", w, h, rgb.data());
}

// A velmo process of this test; killed if it outlives the test.
struct Child {
  pid_t pid = -1;
  std::optional<int> code;
  std::string log;

  bool start(const std::vector<std::string>& args, const std::string& log_file) {
    log = log_file;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid = -1;
    return rc == 0;
  }
  // The exit code once the process ended within `seconds`.
  std::optional<int> wait_exit(double seconds) {
    poll_until(seconds, [&] {
      int status = 0;
      if (pid > 0 && !code && waitpid(pid, &status, WNOHANG) == pid)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return code.has_value();
    });
    return code;
  }
  std::string output() const {
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  ~Child() {
    if (pid > 0 && !code) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

int run(const std::vector<std::string>& args) {
  Child c;
  if (!c.start(args, "/dev/null")) return -1;
  return c.wait_exit(60).value_or(-1);
}

// --- the X server's view ---

// One connection for the whole check: a server whose last client leaves resets itself and
// refuses the next one for a moment.
struct X {
  Display* d = XOpenDisplay(nullptr);

  long cardinal(Window w, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    long v = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest,
                           &data) == Success &&
        data && n == 1 && format == 32)
      v = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return v;
  }

  std::string title(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &rest, &data) == Success &&
        data && format == 8)
      t.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    return t;
  }

  // The shown top-level window of a process (there is no window manager in between).
  Window window_of(pid_t pid) {
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a{};
      if (cardinal(kids[i], "_NET_WM_PID") == pid && XGetWindowAttributes(d, kids[i], &a) &&
          a.map_state == IsViewable)
        found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
  }

  // The keyboard focus is on the window or inside it.
  bool has_focus(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != w) {
      Window root = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, focus, &root, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      if (parent == root) return false;
      focus = parent;
    }
    return focus == w;
  }

  bool size(Window w, int& width, int& height) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return false;
    width = a.width;
    height = a.height;
    return true;
  }

  // The top-left w x h pixels of the window as 0xRRGGBB.
  bool capture(Window win, int w, int h, std::vector<uint32_t>& rgb) {
    XImage* img = XGetImage(d, win, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return false;
    auto channel = [](unsigned long pixel, unsigned long mask) {
      if (!mask) return 0u;
      int shift = __builtin_ctzl(mask);
      unsigned long max = mask >> shift;
      return unsigned(((pixel & mask) >> shift) * 255 / max);
    };
    rgb.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        rgb[size_t(y) * size_t(w) + size_t(x)] = channel(p, img->red_mask) << 16 |
                                                 channel(p, img->green_mask) << 8 | channel(p, img->blue_mask);
      }
    XDestroyImage(img);
    return true;
  }

  // Paints the root window one colour (0xRRGGBB), as xsetroot -solid does.
  void set_root_colour(uint32_t rgb) {
    XColor c{};
    c.red = uint16_t(((rgb >> 16) & 255) * 257);
    c.green = uint16_t(((rgb >> 8) & 255) * 257);
    c.blue = uint16_t((rgb & 255) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
    XSetWindowBackground(d, DefaultRootWindow(d), c.pixel);
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, False);
  }

  // What a window manager's close button sends.
  void request_close(Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
  }
};

X& x_server() {
  static X x;
  return x;
}

// One program of tests/programs, built, with its headless picture and a windowed run.
struct ProgramRun {
  std::string name, dir, vel;
  test::RgbImage snapshot;  // the headless board at the run's end
  Child child;
  X& x = x_server();
  Window win = 0;
  int scale = device_scale();

  std::string source;  // the program of tests/programs unless a check writes its own

  explicit ProgramRun(const std::string& program) : name(program) {
    char tmpl[] = "/tmp/velmo-program-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    vel = dir + "/" + name + ".vel";
    source = g_programs + "/" + name + ".vsrc";
  }
  ~ProgramRun() {
    if (dir != "/tmp") std::filesystem::remove_all(dir);
  }

  // Builds the program and takes its board from a headless run of `ticks` ticks. With
  // `still_from`, the board must already be the same at that tick.
  void prepare(int ticks, int board_w = kBoardW, int board_h = kBoardH, int still_from = -1) {
    ASSERT_NE(x.d, nullptr) << "no X display";
    ASSERT_EQ(run({g_velmo, "build", source, "-o", vel}), 0);
    std::string png = dir + "/headless.png", early = dir + "/early.png";
    std::vector<std::string> args = {g_velmo, "run", "--headless", "--max-ticks", std::to_string(ticks),
                                     "--snapshot", "exit:" + png};
    if (still_from >= 0) args.insert(args.end(), {"--snapshot", std::to_string(still_from) + ":" + early});
    args.push_back(vel);
    run(args);
    ASSERT_TRUE(test::read_png_rgb(png, snapshot)) << "no headless snapshot";
    ASSERT_EQ(snapshot.width, board_w);
    ASSERT_EQ(snapshot.height, board_h);
    if (still_from >= 0) {
      test::RgbImage then;
      ASSERT_TRUE(test::read_png_rgb(early, then)) << "no headless snapshot of tick " << still_from;
      ASSERT_EQ(then.pixels, snapshot.pixels) << "the board still changes after tick " << still_from;
    }
  }

  // Starts `velmo run PROGRAM` and waits for its window.
  void open_window() {
    ASSERT_TRUE(child.start({g_velmo, "run", "--zoom", "1", vel}, dir + "/run.log"));
    bool shown = poll_until(20, [&] { return (win = x.window_of(child.pid)) != 0 || child.wait_exit(0); });
    ASSERT_TRUE(shown && win) << "no window; the run said: " << child.output();
  }

  // Waits for the window title that the program sets once it reached its state.
  void expect_title(const std::string& want, double seconds) {
    std::string got;
    bool ok = poll_until(seconds, [&] { return (got = x.title(win)) == want || child.wait_exit(0); });
    ASSERT_TRUE(ok && got == want) << "title \"" << got << "\"; the run said: " << child.output();
  }

  int height() {
    int w = 0, h = 0;
    return x.size(win, w, h) ? h : -1;
  }

  // The board area of the window shows the headless snapshot at the zoom of the device
  // scale, through the engine's own scale tables. Polls: the window may be mapped before
  // its first drawing.
  void expect_board_shown(const std::string& shot_name) {
    const int bw = snapshot.width, bh = snapshot.height, w = bw * scale, h = bh * scale;
    DisplayState tables;
    tables.frame.board_w = bw;
    tables.frame.board_h = bh;
    tables.screen.zoom = scale;
    tables.screen.scaled_w = w;
    tables.screen.scaled_h = h;
    rebuild_scale_tables(tables);
    auto board_pixel = [&](int i, int y) {
      if (scale == 1) return snapshot.pixels[size_t(y) * size_t(bw) + size_t(i)];
      const int32_t row_up = tables.screen.source_row[size_t(y)] / bw;  // the back buffer is bottom-up
      return snapshot.pixels[size_t(bh - 1 - row_up) * size_t(bw) + size_t(tables.screen.source_column[size_t(i)])];
    };
    std::vector<uint32_t> shot;
    size_t differing = 0, first = 0;
    poll_until(10, [&] {
      if (!x.capture(win, w, h, shot)) return false;
      differing = 0;
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
          size_t at = size_t(y) * size_t(w) + size_t(i);
          uint32_t want = board_pixel(i, y);
          if (shot[at] != want && differing++ == 0) first = at;
        }
      return differing == 0;
    });
    if (!shot.empty()) save_shot(name + "_" + shot_name, w, h, shot);
    ASSERT_FALSE(shot.empty()) << "the window could not be read back";
    EXPECT_EQ(differing, 0u) << shot_name << ": first difference at " << first % size_t(w) << ","
                             << first / size_t(w) << ": screen " << std::hex << shot[first];
  }

  void expect_exit(int code) {
    std::optional<int> got = child.wait_exit(15);
    ASSERT_TRUE(got.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*got, code) << child.output();
  }
};

TEST(ProgramWindow, ShowsTheBoardTitledWithTheMainFunctionAndEndsWhenClosed) {
  ProgramRun p("window_board");
  ASSERT_NO_FATAL_FAILURE(p.prepare(10));
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  EXPECT_EQ(p.x.title(p.win), "Board");
  int w = 0, h = 0;
  bool sized = poll_until(5, [&] { return p.x.size(p.win, w, h) && w == kBoardW * p.scale && h == kBoardH * p.scale; });
  EXPECT_TRUE(sized) << "client area " << w << " x " << h;
  p.expect_board_shown("board");
  ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(p.win)).c_str()), 0);
  p.expect_exit(7);
}

TEST(ProgramWindow, StatusTextGrowsTheWindowByTheBarUntilItIsEmpty) {
  ProgramRun p("window_status");
  ASSERT_NO_FATAL_FAILURE(p.prepare(80));
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  EXPECT_EQ(p.x.title(p.win), "Status");
  const int board_h = kBoardH * p.scale;
  ASSERT_TRUE(poll_until(10, [&] { return p.height() > board_h; })) << "no status bar: " << p.height();
  int w = 0, h = 0;
  ASSERT_TRUE(p.x.size(p.win, w, h));
  EXPECT_EQ(w, kBoardW * p.scale);
  p.expect_board_shown("with_status");  // the board keeps its client area above the bar
  EXPECT_TRUE(poll_until(15, [&] { return p.height() == board_h; })) << "the bar stayed: " << p.height();
  p.expect_board_shown("status_gone");
  p.x.request_close(p.win);
  p.expect_exit(4);
}

TEST(ProgramWindow, LoopThatOnlyComputesStillShowsItsWindowAndEndsWhenClosed) {
  ProgramRun p("window_busy");
  ASSERT_NO_FATAL_FAILURE(p.prepare(5));
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  EXPECT_EQ(p.x.title(p.win), "Busy");
  // The status text set before the loop arrives through the loop's display updates.
  EXPECT_TRUE(poll_until(10, [&] { return p.height() > kBoardH * p.scale; })) << "no status bar: " << p.height();
  p.expect_board_shown("busy");
  ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(p.win)).c_str()), 0);
  p.expect_exit(9);
}

// The root window's colour as a board pixel shows it: through the 18-bit colour lookup.
uint32_t shown_colour(uint32_t rgb) {
  const PaletteState& pal = engine_palette();
  const RgbQuad q = pal.bitmap_info.colours[colour_lookup(pal, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb))];
  return uint32_t(q.red) << 16 | uint32_t(q.green) << 8 | q.blue;
}

TEST(ProgramWindow, ScreenSnapshotTakesTheScreenBehindTheHiddenWindowIntoTheLayer) {
  ProgramRun p("screen_snapshot");
  ASSERT_NO_FATAL_FAILURE(p.prepare(40));
  // Headless the layer keeps its colour: the whole board but the marker at its left.
  const uint32_t layer = p.snapshot.pixels.back();
  const uint32_t marker = p.snapshot.pixels.front();
  ASSERT_NE(layer, marker);
  constexpr uint32_t kRoot = 0x6CD76C;  // palette colour 87
  const uint32_t root_shown = shown_colour(kRoot);
  ASSERT_EQ(root_shown, kRoot);
  ASSERT_NE(root_shown, layer);
  ASSERT_NE(root_shown, marker);
  struct RootColour {
    X& x;
    ~RootColour() { x.set_root_colour(0x000000); }
  } restore{p.x};
  p.x.set_root_colour(kRoot);

  ASSERT_NO_FATAL_FAILURE(p.open_window());
  EXPECT_EQ(p.x.title(p.win), "Snapshot");
  // The window shows the layer first, hides for the snapshot and comes back with the
  // root's colour where the layer shows.
  ASSERT_NO_FATAL_FAILURE(p.expect_title("Snapped", 20));
  for (uint32_t& px : p.snapshot.pixels)
    if (px == layer) px = root_shown;
  p.expect_board_shown("screen_snapshot");
  p.x.request_close(p.win);
  p.expect_exit(0);
}

// The garden example in a window walks to the board a headless run walks to. Real windows
// tick on the wall clock, so the comparison waits for a state that then stays: a copy of the
// example walks one lap and a bit, names the window when it is done and then only waits.
TEST(ProgramWindow, GardenExampleWalksToTheHeadlessBoard) {
  std::ifstream in(g_examples + "/garden.vsrc");
  std::stringstream text;
  text << in.rdbuf();
  std::string src = text.str();
  const std::string laps = "repeat_count 60";
  const size_t at = src.find(laps);
  ASSERT_NE(at, std::string::npos) << "the example no longer walks 60 times";
  src.replace(at, laps.size(), "repeat_count 24");
  // The copy stands elsewhere: its art is found where the example keeps it.
  for (size_t k = src.find("\"garden/"); k != std::string::npos; k = src.find("\"garden/", k + 1))
    src.insert(k + 1, g_examples + "/");
  while (!src.empty() && src.back() == '\n') src.pop_back();
  src += "\n    caption_text \"Garden walked\"\n    while\n      while_cond true\n      while_body\n        wait 0.05\n";
  ProgramRun p("garden");
  p.source = p.dir + "/garden.vsrc";
  std::ofstream(p.source) << src;
  ASSERT_NO_FATAL_FAILURE(p.prepare(400, 320, 160, 200));  // the walk ends near tick 110
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  EXPECT_EQ(p.x.title(p.win), "Garden");
  ASSERT_NO_FATAL_FAILURE(p.expect_title("Garden walked", 40));
  p.expect_board_shown("garden");
  ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(p.win)).c_str()), 0);
  p.expect_exit(0);
}

// The drawing example in a window shows the picture a headless run paints, text included:
// the text rasteriser does not depend on the display. (The example has its console on only
// while it prints its numbers, so the window shows the board before and after.)
TEST(ProgramWindow, DrawingExampleShowsTheHeadlessPicture) {
  std::ifstream in(g_examples + "/drawing.vsrc");
  std::stringstream text;
  text << in.rdbuf();
  std::string src = text.str();
  while (!src.empty() && src.back() == '\n') src.pop_back();
  src += "\n    caption_text \"Drawn\"\n    while\n      while_cond true\n      while_body\n        wait 0.05\n";
  ProgramRun p("drawing");
  p.source = p.dir + "/drawing.vsrc";
  std::ofstream(p.source) << src;
  ASSERT_NO_FATAL_FAILURE(p.prepare(40, kBoardW, kBoardH, 20));
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  ASSERT_NO_FATAL_FAILURE(p.expect_title("Drawn", 20));
  p.expect_board_shown("drawing");
  ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(p.win)).c_str()), 0);
  p.expect_exit(0);
}

// The console in a window's place: switching it on hides the main window, key_wait does not
// wait while it is on, and the caption still reaches the window's title; switching it off
// shows the window again at its size, with the board and the keyboard focus.
TEST(ProgramWindow, ConsoleHidesTheWindowUntilItIsOffAgain) {
  ProgramRun p("console");
  p.source = p.dir + "/console.vsrc";
  std::ofstream(p.source) << "function Console\n  real n = 0\n  do\n"
                             "    draw_fill_box graph_color=255 draw_fill_box_x1=1 draw_fill_box_y1=1 "
                             "draw_fill_box_x2=7 draw_fill_box_y2=5\n"
                             "    caption_text \"window\"\n    wait 1\n"
                             "    console\n    n = (key_wait)\n"
                             "    console_out (text_add \"key_wait \" (text_format n) text_crlf)\n"
                             "    caption_text \"console\"\n    wait 2\n"
                             "    console\n    caption_text \"back\"\n"
                             "    while\n      while_cond true\n      while_body\n        wait 0.05\n";
  ASSERT_NO_FATAL_FAILURE(p.prepare(120));
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  const Window win = p.win;
  const bool hidden =
      poll_until(10, [&] { return p.x.window_of(p.child.pid) == 0 && p.x.title(win) == "console"; });
  ASSERT_TRUE(hidden) << "title \"" << p.x.title(win) << "\"; the run said: " << p.child.output();
  EXPECT_EQ(p.child.output(), "key_wait 0\r\n");  // at once: the console does not wait for keys
  const bool back = poll_until(10, [&] { return p.x.window_of(p.child.pid) == win && p.x.title(win) == "back"; });
  ASSERT_TRUE(back) << "title \"" << p.x.title(win) << "\"; the run said: " << p.child.output();
  int w = 0, h = 0;
  const bool sized = poll_until(5, [&] { return p.x.size(win, w, h) && w == kBoardW * p.scale && h == kBoardH * p.scale; });
  EXPECT_TRUE(sized) << "client area " << w << " x " << h;
  EXPECT_TRUE(poll_until(5, [&] { return p.x.has_focus(win); })) << "the window has not got the focus";
  p.expect_board_shown("console_back");
  p.x.request_close(win);
  p.expect_exit(0);
}

// Closing the window while a program writes: every record written before is on disk,
// though the records were still waiting in the write window (it writes one per tick, so
// the idle close never comes).
TEST(ProgramWindow, RecordsWrittenBeforeTheWindowClosesAreOnDisk) {
  ProgramRun p("records");
  p.source = p.dir + "/records.vsrc";
  std::ofstream(p.source) << "function Records\n  real i = 0\n  do\n    file_write_name \"records.bin\"\n"
                             "    while\n      while_cond true\n      while_body\n        file_uint32 i\n"
                             "        i = (add i 1)\n        if\n          if_cond (eq i 20)\n          then\n"
                             "            caption_text \"Written 20\"\n        wait\n";
  ASSERT_EQ(run({g_velmo, "build", p.source, "-o", p.vel}), 0);
  ASSERT_NO_FATAL_FAILURE(p.open_window());
  ASSERT_NO_FATAL_FAILURE(p.expect_title("Written 20", 20));
  p.x.request_close(p.win);
  p.expect_exit(0);
  std::ifstream in(p.dir + "/records.bin", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 80u);
  ASSERT_EQ(bytes.size() % 4, 0u);
  for (size_t k = 0; k < bytes.size() / 4; ++k) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * k, 4);
    ASSERT_EQ(v, k) << "record " << k;
  }
}

}  // namespace
}  // namespace velmo

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A window that goes away while it is read fails that request instead of ending the check.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s VELMO PROGRAMS_DIR EXAMPLES_DIR\n", argv[0]);
    return 2;
  }
  velmo::g_velmo = argv[1];
  velmo::g_programs = argv[2];
  velmo::g_examples = argv[3];
  return RUN_ALL_TESTS();
}
