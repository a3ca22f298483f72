#include "console/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exec/run.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/frame_rules.hpp"
#include "input/input.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"
#include "values/text.hpp"
#include "../graphics/display_fixture.hpp"

namespace velmo {
namespace {

using namespace std::chrono_literals;

// Replaces fds 0, 1 and 2 for the lifetime of the object; restores them before any
// assertion of the test reports (assertions come after the object's scope).
class StdStreams {
 public:
  StdStreams() {
    // Flushing first keeps text that the test runner has already buffered from ending up in a
    // test's pipe.
    std::fflush(stdout);
    std::fflush(stderr);
    // The copies get numbers from 10 up, clear of the three being replaced, and close on exec so
    // that a started program does not inherit them. A stream that was closed already gives -1, and
    // the destructor then closes it again.
    for (int i = 0; i < 3; ++i) saved_[i] = fcntl(i, F_DUPFD_CLOEXEC, 10);
  }
  ~StdStreams() {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i] >= 0) {
        dup2(saved_[i], i);
        close(saved_[i]);
      } else {
        close(i);
      }
    }
  }
  // dup2 leaves the caller's fd open and still owned by the caller. The copy does not carry the
  // close-on-exec flag, so child processes inherit it as a standard stream.
  void set(int which, int fd) { dup2(fd, which); }
  void close_fd(int which) { close(which); }

 private:
  int saved_[3] = {-1, -1, -1};
};

struct Pipe {
  // -1 marks an end that is closed or was not opened, which makes closing twice harmless and lets
  // a test close one end early.
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (r >= 0) close(r);
    r = -1;
  }
  void close_write() {
    if (w >= 0) close(w);
    w = -1;
  }
  void put(std::string_view s) const { ASSERT_EQ(write(w, s.data(), s.size()), ssize_t(s.size())); }
  // Everything available now (the writers are done).
  std::string drain() const {
    std::string out;
    // Without O_NONBLOCK the last read would wait for as long as a write end is open somewhere.
    // With it, an empty pipe ends the loop.
    fcntl(r, F_SETFL, fcntl(r, F_GETFL) | O_NONBLOCK);
    char buf[4096];
    ssize_t n;
    while ((n = read(r, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
  }
};

std::string bytes(const Text& t) { return std::string(t.view()); }
Text text(std::string_view s) { return Text::from_string(s); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { e_ = std::make_unique<Engine>(); }
  void TearDown() override {
    console_cleanup(*e_);
    set_text_code_page(1252, 9);
  }
  Engine& e() { return *e_; }
  std::unique_ptr<Engine> e_;
};

// ---- standard streams: output ----

struct OutCase {
  int code_page, language;
  std::string text, utf8;
};

TEST_F(ConsoleTest, OutputIsConvertedFromTheCodePageAndWrittenToItsStream) {
  const OutCase cases[] = {
      {1250, 5, "\x9E", "\xC5\xBE"},                       // z with caron
      {1250, 5, "\x8A\xE8", "\xC5\xA0\xC4\x8D"},           // S and c with caron
      {1252, 9, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},         // e acute
      {1252, 9, "\x80 5", "\xE2\x82\xAC 5"},               // euro sign
      {1252, 9, std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)},  // every byte, no end added
  };
  for (const OutCase& c : cases) {
    // The page decides the meaning of a byte: 0xE8 is c with caron in 1250 but e with grave accent
    // in 1252, so a conversion that ignored the setting would fail the second case.
    set_text_code_page(c.code_page, c.language);
    Pipe in, out, err;
    {
      StdStreams s;
      s.set(0, in.r);
      s.set(1, out.w);
      s.set(2, err.w);
      Engine en;
      console_switch(en);
      console_write(en, 1, text(c.text));
      // The added mark makes the two streams differ, so a write that went to the wrong one is
      // noticed.
      console_write(en, 2, text(c.text + "!"));
    }
    out.close_write();
    err.close_write();
    EXPECT_EQ(out.drain(), c.utf8) << c.code_page;
    EXPECT_EQ(err.drain(), c.utf8 + "!") << c.code_page;
  }
}

TEST_F(ConsoleTest, WritesFollowEachOtherWithoutSeparatorAndAreDroppedWhileOff) {
  Pipe in, out;
  bool on_before, on_after, off_again;
  {
    StdStreams s;
    s.set(0, in.r);
    s.set(1, out.w);
    console_write(e(), 1, text("early "));  // off: dropped
    on_before = console_is_on(e());
    console_switch(e());
    on_after = console_is_on(e());
    console_write(e(), 1, text("ab"));
    console_write(e(), 1, text("cd"));
    console_write(e(), 1, Text());
    // console_switch is a toggle: the first call turned the console on, and this one turns it off.
    console_switch(e());
    off_again = console_is_on(e());
    console_write(e(), 1, text("late"));  // off again: dropped
  }
  out.close_write();
  EXPECT_FALSE(on_before);
  EXPECT_TRUE(on_after);
  EXPECT_FALSE(off_again);
  EXPECT_EQ(out.drain(), "abcd");
}

TEST_F(ConsoleTest, BrokenPipeNeitherKillsNorLeavesSignalState) {
  Pipe in, out;
  // With no reader left, a write to this pipe fails and raises SIGPIPE, whose default action ends
  // the process. Getting past both writes is itself the main result.
  out.close_read();
  int saved_errno_ok = 0;
  {
    StdStreams s;
    s.set(0, in.r);
    s.set(1, out.w);
    console_switch(e());
    console_write(e(), 1, text("nobody reads this"));
    console_write(e(), 1, text("nor this"));
    saved_errno_ok = 1;
  }
  EXPECT_EQ(saved_errno_ok, 1);
  sigset_t pending, mask;
  // Rules out three ways of hiding the signal that would leave traces: blocking it and leaving it
  // pending, not restoring the thread's mask, and replacing the process-wide handler.
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
  struct sigaction sa;
  sigaction(SIGPIPE, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

// ---- standard streams: input ----

struct InCase {
  const char* name;
  int code_page, language;
  std::string input;  // all of it in one write, then end of input
  // The expected result of each read in turn. The last entry is the empty text given at the end of
  // input, which looks the same as an empty line.
  std::vector<std::string> lines;
};

TEST_F(ConsoleTest, InputGivesOneLineWithoutLineEndsPerRead) {
  const InCase cases[] = {
      {"crlf", 1252, 9, "abc\r\n", {"abc", ""}},
      {"two lines in one write", 1252, 9, "one\ntwo\n", {"one", "two", ""}},
      {"all trailing CR and LF", 1252, 9, "x\r\r\n\ny", {"x", "", "y", ""}},
      {"utf-8 to code page", 1250, 5, "\xC5\xBE\xC4\x8D\r\n", {"\x9E\xE8", ""}},
      {"long line in pieces", 1252, 9, std::string(10000, 'a') + "\n", {std::string(8191, 'a'), std::string(1809, 'a'), ""}},
  };
  for (const InCase& c : cases) {
    set_text_code_page(c.code_page, c.language);
    Pipe in, out;
    // The whole input is written before anything reads it, so it must fit into the pipe's buffer.
    // The longest case is 10001 bytes, well below the 64 KiB a Linux pipe holds by default.
    in.put(c.input);
    in.close_write();
    std::vector<std::string> got;
    {
      StdStreams s;
      s.set(0, in.r);
      s.set(1, out.w);
      Engine en;
      console_switch(en);
      // One read per expected line. "x\r\r\n\ny" gives "x" without its line end, an empty line,
      // "y" although no line end follows, and then the end. The long line comes in pieces of at
      // most 8191 bytes: 8191 + 1809 = 10000.
      for (size_t i = 0; i < c.lines.size(); ++i) got.push_back(bytes(console_read(en)));
    }
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST_F(ConsoleTest, SequenceSplitBetweenWritesIsNotBroken) {
  set_text_code_page(1250, 5);
  Pipe in, out;
  std::string first, second;
  {
    StdStreams s;
    s.set(0, in.r);
    s.set(1, out.w);
    console_switch(e());
    // C5 is the first half of a two-byte UTF-8 character. The read must return "ab" and hold C5
    // back until BE arrives, when the pair becomes the single byte 9E in code page 1250.
    in.put("ab\xC5");
    first = bytes(console_read(e()));
    in.put("\xBE\n");
    second = bytes(console_read(e()));
  }
  EXPECT_EQ(first, "ab");
  EXPECT_EQ(second, "\x9E");
}

TEST_F(ConsoleTest, ReadingWhileOffGivesEmptyAndLeavesTheInput) {
  Pipe in, out;
  in.put("kept\n");
  std::string off_read, on_read;
  {
    StdStreams s;
    s.set(0, in.r);
    s.set(1, out.w);
    off_read = bytes(console_read(e()));
    // Switched on and off again, so that the second read tests a console that has been on, not
    // just one that has not started. Had either read touched the pipe, "kept" would be gone at the
    // end.
    console_switch(e());
    console_switch(e());
    off_read += bytes(console_read(e()));
    console_switch(e());
    on_read = bytes(console_read(e()));
  }
  EXPECT_EQ(off_read, "");
  EXPECT_EQ(on_read, "kept");
}

// A terminal the engine was given: lines come through its line discipline, output gets
// its CR LF, and no title escape is written into it.
TEST_F(ConsoleTest, GivenTerminalIsUsedAsItIsWithoutTitleEscapes) {
  // The test keeps the master side and plays the emulator, while the console gets the slave side.
  // O_NOCTTY keeps the pair from becoming the test's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  std::string line;
  // Starts at the wrong answer, so the check fails if the value is not set in the scope.
  bool created = true;
  {
    StdStreams s;
    s.set(0, slave);
    s.set(1, slave);
    s.set(2, slave);
    console_switch(e());
    created = e().console.created;
    // The terminal turns the carriage return into a newline, which completes the line for the
    // reader, and echoes it as CR LF. That is why the typed text is part of what the screen shows.
    ASSERT_EQ(write(master, "abc\r", 4), 4);  // Enter on a terminal
    line = bytes(console_read(e()));
    console_set_title(e(), text("Title"));
    console_write(e(), 1, text("x\n"));
  }
  close(slave);
  std::string shown;
  char buf[256];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Stops after 200 ms of silence, or when the other side has hung up and no data is left to
    // read.
    if (poll(&p, 1, 200) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, size_t(n));
  }
  close(master);
  EXPECT_FALSE(created);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(shown, "abc\r\nx\r\n");  // the echo of the typed line, then the output
}

// ---- switching: window hooks and caption ----

struct HookLog {
  int hides = 0, shows = 0, captions = 0;
  bool window_shown = true;
};
// The hooks are given nothing but the engine, so their log has to be global. Each case resets it.
HookLog g_hooks;

bool hook_hide(Engine&) {
  ++g_hooks.hides;
  // The result tells the console whether there was a visible window to hide, and so whether
  // switching off should bring it back.
  const bool was = g_hooks.window_shown;
  g_hooks.window_shown = false;
  return was;
}
void hook_show(Engine&) {
  ++g_hooks.shows;
  g_hooks.window_shown = true;
}
void hook_caption(Engine&, Text& out) {
  ++g_hooks.captions;
  out = Text::from_string("Caption");
}

TEST_F(ConsoleTest, SwitchingHidesAndShowsTheWindowOnlyWhenItWasShown) {
  struct Case {
    bool shown_at_start;
    int shows_after_off;
  };
  for (const Case c : {Case{true, 1}, Case{false, 0}}) {
    g_hooks = HookLog{};
    g_hooks.window_shown = c.shown_at_start;
    Pipe in, out;
    {
      StdStreams s;
      s.set(0, in.r);
      s.set(1, out.w);
      Engine en;
      en.console.hooks = ConsoleHooks{hook_hide, hook_show, hook_caption};
      console_switch(en);
      console_switch(en);
    }
    out.close_write();
    // Hiding is requested in both cases; only the answer differs. With the window hidden at the
    // start the hook returns false, and no show follows.
    EXPECT_EQ(g_hooks.hides, 1);
    EXPECT_EQ(g_hooks.shows, c.shows_after_off) << c.shown_at_start;
    EXPECT_EQ(g_hooks.captions, 1);
    EXPECT_EQ(out.drain(), "");  // no title escape into a pipe
  }
}

// The console over a (headless) main window: switching it on hides the window and puts
// the display into console mode, where updates only carry the caption, cut at its first
// carriage return, to the title of a terminal the engine opened, and the keyboard
// functions that wait for a key do not wait; switching off shows the window again, laid
// out. A window never shown before stays unshown until the first display update after.
TEST_F(ConsoleTest, WhileOnTheWindowIsHiddenTheTitleFollowsTheCaptionAndKeysAreNotAwaited) {
  for (const bool shown_first : {true, false}) {
    SCOPED_TRACE(shown_first ? "window shown before" : "window never shown before");
    e_ = std::make_unique<Engine>();
    Engine& en = e();
    DisplayConfig config;
    config.caption = "Board";
    test::HeadlessDisplay hd(config);
    en.display = &hd.d;
    frame_attach(en);
    InputState in;
    in.display = &hd.d;
    if (shown_first) display_update(hd.d);
    EXPECT_EQ(hd.backend().visible, shown_first);
    // A terminal window of the engine's own; this pipe stands in for its other side.
    Pipe terminal;
    en.console.created = true;
    en.console.out_fd = en.console.err_fd = dup(terminal.w);

    console_switch(en);
    EXPECT_TRUE(hd.d.frame.console_mode);
    EXPECT_FALSE(hd.backend().visible);
    const int64_t ticks = hd.d.frame.ticks;
    EXPECT_EQ(key_wait(in), 0);
    EXPECT_EQ(char_wait(in), -1);
    EXPECT_EQ(hd.d.frame.ticks, ticks);  // not a tick waited
    in.keys[in.key_write] = 65;
    in.key_write = (in.key_write + 1) % kKeyRing;
    EXPECT_EQ(key_wait(in), 65);  // a key that is there is taken
    wait_ticks(hd.d, 9);          // display updates leave the window hidden
    EXPECT_FALSE(hd.backend().visible);
    const std::string caption = "Level 2\rscore";
    caption_text_command(hd.d, &caption);  // carried at once
    EXPECT_EQ(hd.backend().caption, "Level 2");
    EXPECT_EQ(terminal.drain(), "\x1b]0;Board\a\x1b]0;Level 2\a");

    const int64_t presents = hd.backend().presents;
    console_switch(en);
    EXPECT_FALSE(hd.d.frame.console_mode);
    EXPECT_EQ(hd.backend().visible, shown_first);
    if (!shown_first) display_update(hd.d);  // as at any first display update
    EXPECT_TRUE(hd.backend().visible);
    EXPECT_GT(hd.backend().presents, presents);  // laid out and drawn
    console_cleanup(en);
    en.display = nullptr;
  }
}

TEST_F(ConsoleTest, HeadlessUsesStandardStreamsEvenWhenOneIsMissing) {
  Pipe out;
  int in_fd = -2, out_fd = -2;
  bool created = true;
  {
    StdStreams s;
    s.close_fd(0);
    s.set(1, out.w);
    // Must be set before the switch. Without it a closed stdin makes the console look for a
    // terminal of its own, as the OwnTerminalTest cases show.
    e().rt.options.headless = true;
    console_switch(e());
    in_fd = e().console.in_fd;
    out_fd = e().console.out_fd;
    created = e().console.created;
    console_write(e(), 1, text("head"));
    console_read(e());  // a closed stdin reads nothing
  }
  out.close_write();
  // Descriptor 0 is kept as the input although it is closed; reading from it just gives no text.
  EXPECT_EQ(in_fd, 0);
  EXPECT_EQ(out_fd, 1);
  EXPECT_FALSE(created);
  EXPECT_EQ(out.drain(), "head");
}

// ---- exec routines through the rule table ----

const char* const kConstants[] = {"first", "second"};
// Stands in for a compiled text operand: the item's param selects the constant, 0 for "first" and
// 1 for "second".
void text_constant(Engine& e, Text& out) { out = Text::from_cstr(kConstants[own_item(e).param]); }

const Rule* rule(Category c, int32_t id) {
  for (const RuleSet& set : console_rules())
    if (set.category == c)
      for (const Rule& r : set.rules)
        if (r.id == id) return &r;
  return nullptr;
}

TEST_F(ConsoleTest, RulesCompileTheFiveFormsToWorkingRoutines) {
  const Rule* toggle = rule(Category::command, kIdConsole);
  const Rule* is_on = rule(Category::logic, kIdConsole);
  const Rule* out_rule = rule(Category::command, kIdConsoleOut);
  const Rule* err_rule = rule(Category::command, kIdConsoleErr);
  const Rule* in_rule = rule(Category::text, kIdConsoleIn);
  ASSERT_TRUE(toggle && is_on && out_rule && err_rule && in_rule);
  EXPECT_EQ(toggle->form, Form::none);
  EXPECT_EQ(is_on->form, Form::none);
  EXPECT_EQ(in_rule->form, Form::none);
  EXPECT_EQ(out_rule->form, Form::unary);
  EXPECT_EQ(out_rule->operand, Category::text);
  EXPECT_EQ(err_rule->form, Form::unary);
  EXPECT_EQ(err_rule->operand, Category::text);
  // An id counts only together with its category, so the output command must not turn up among the
  // logic rules.
  EXPECT_EQ(rule(Category::logic, kIdConsoleOut), nullptr);

  const uint32_t k = routine_index(text_constant);
  const ExecItem items[] = {
      {routine_index(out_rule->fn), 0, -1, 0}, {k, 0, -1, 0},  // 0: console_out "first" while off
      {routine_index(toggle->fn), 0, -1, 0},                   // 2: console
      {routine_index(out_rule->fn), 0, -1, 0}, {k, 0, -1, 0},  // 3: console_out "first"
      {routine_index(err_rule->fn), 0, -1, 0}, {k, 1, -1, 0},  // 5: console_err "second"
      {routine_index(is_on->fn), 0, -1, 0},                    // 7: console (logic)
      {routine_index(in_rule->fn), 0, -1, 0},                  // 8: console_in
  };
  // exec.items refers to the local array without copying it, so the array has to outlive the run
  // calls below.
  e().exec.items = items;
  Pipe in, out, err;
  in.put("typed\r\n");
  int pc_after_off_write = -1;
  bool on = false;
  std::string read;
  {
    StdStreams s;
    s.set(0, in.r);
    s.set(1, out.w);
    s.set(2, err.w);
    e().exec.pc = 0;
    run_command(e());
    pc_after_off_write = e().exec.pc;
    run_command(e());
    run_command(e());
    run_command(e());
    on = run_logic(e());
    Text t;
    run_text(e(), t);
    read = bytes(t);
  }
  out.close_write();
  err.close_write();
  // A command has to step over its operand even when it writes nothing. If pc stayed at 1, the
  // next run_command would take the operand's item for a command. From here it moves through 3, 5,
  // 7 and 8 to 9.
  EXPECT_EQ(pc_after_off_write, 2);  // the operand ran even though nothing was written
  EXPECT_EQ(e().exec.pc, 9);
  EXPECT_TRUE(on);
  EXPECT_EQ(out.drain(), "first");
  EXPECT_EQ(err.drain(), "second");
  EXPECT_EQ(read, "typed");
}

// ---- a terminal window of the engine's own ----

// A folder with a stand-in terminal emulator called xterm, the only program on PATH.
class OwnTerminalTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/velmo-console-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    save_env("PATH", path_);
    save_env("DISPLAY", display_);
    save_env("WAYLAND_DISPLAY", wayland_);
    // With this folder as the whole PATH, a real emulator on the machine cannot be picked up. The
    // scripts therefore have to name /bin/sleep by its full path.
    setenv("PATH", dir_.c_str(), 1);
    setenv("DISPLAY", ":velmo-test", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    // The console is cleaned up first, while the folder and the changed environment still exist.
    // rmdir works on an empty folder only, so a new file made by a test has to be added to the
    // list below.
    ConsoleTest::TearDown();
    restore_env("PATH", path_);
    restore_env("DISPLAY", display_);
    restore_env("WAYLAND_DISPLAY", wayland_);
    for (const char* f : {"xterm", "in", "out", "starts"}) unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  // The emulator's script; it notes each start (its pid) in `starts`.
  void emulator(const std::string& body) {
    const std::string path = dir_ + "/xterm";
    std::ofstream f(path);
    f << "#!/bin/sh\necho $$ >>" << dir_ << "/starts\n" << body;
    // Closed before it can be run, so that the script is complete on disk and no longer open for
    // writing, which would make exec fail. The shell's pid noted in it stays valid after an exec
    // in the body.
    f.close();
    chmod(path.c_str(), 0755);
  }
  // Runs the relay as a real emulator would, with the keyboard taken from `in` and the
  // screen going to `out`.
  void relaying_emulator(const std::string& keyboard) {
    std::ofstream(dir_ + "/in") << keyboard;
    // The engine is expected to pass -e followed by the relay's command line. The script checks
    // the first argument, drops it and becomes that command, with files in place of keyboard and
    // screen.
    emulator("[ \"$1\" = -e ] || exit 2\nshift\nexec \"$@\" <" + dir_ + "/in >>" + dir_ + "/out 2>&1\n");
  }
  std::string file(const char* name) const {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The screen once it shows `want` (the relay copies asynchronously), or after 10 s.
  std::string screen_showing(const std::string& want) const {
    for (int i = 0; i < 1000; ++i) {
      const std::string s = file("out");
      if (s.find(want) != std::string::npos) return s;
      std::this_thread::sleep_for(10ms);
    }
    return file("out");
  }
  std::vector<int> starts() const {
    std::istringstream s(file("starts"));
    std::vector<int> pids;
    int pid;
    while (s >> pid) pids.push_back(pid);
    return pids;
  }

  static void save_env(const char* name, std::unique_ptr<std::string>& slot) {
    const char* v = getenv(name);
    // An empty slot records that the variable was not set, which differs from set but empty;
    // restore_env then removes it. The value is copied because later setenv calls may invalidate
    // getenv's pointer.
    if (v != nullptr) slot = std::make_unique<std::string>(v);
  }
  static void restore_env(const char* name, const std::unique_ptr<std::string>& slot) {
    if (slot) setenv(name, slot->c_str(), 1);
    else unsetenv(name);
  }

  std::string dir_;
  std::unique_ptr<std::string> path_, display_, wayland_;
};

TEST_F(OwnTerminalTest, MissingStreamOpensATerminalThatCarriesTextBothWays) {
  relaying_emulator("typed line\r\nsecond\n");
  Pipe out;
  bool created = false;
  int pid = -1;
  std::string first, second, shown;
  {
    StdStreams s;
    // A missing stdin is enough to make the console open its own terminal, although stdout is
    // still there.
    s.close_fd(0);
    s.set(1, out.w);
    e().console.hooks.caption = hook_caption;
    console_switch(e());
    created = e().console.created;
    pid = e().console.terminal_pid;
    console_write(e(), 1, text("h\xE9llo\n"));
    console_write(e(), 2, text("[err]"));
    // The escape and bell characters must be taken out of the title; a bell left in would end the
    // title sequence early and put the rest on the screen.
    console_set_title(e(), text("Ti\x1b\x07tle"));
    first = bytes(console_read(e()));
    second = bytes(console_read(e()));
    // Waits until the relay has copied the title, so the first part is known to be on the screen
    // before the console goes off.
    shown = screen_showing("]0;Title\a");
    console_switch(e());
    console_write(e(), 1, text("while off"));
    console_switch(e());  // on again: the same terminal
    console_write(e(), 1, text("again"));
    shown = screen_showing("again");
    console_cleanup(e());
  }
  out.close_write();
  ASSERT_TRUE(created);
  EXPECT_EQ(first, "typed line");
  EXPECT_EQ(second, "second");
  // Switching on writes the caption, so it appears twice: at the start and again after the pause.
  // The text written while off is missing, and E9 has become C3 A9.
  EXPECT_EQ(shown, "\x1b]0;Caption\ah\xC3\xA9llo\n[err]\x1b]0;Title\a\x1b]0;Caption\a" "again");
  EXPECT_EQ(out.drain(), "");  // the given stdout is not used
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_FALSE(e().console.created);
  EXPECT_EQ(e().console.out_fd, -1);
  // The launcher has ended and been reaped.
  ASSERT_GT(pid, 0);
  // The pid was checked to be positive first, because waitpid and kill give 0 and -1 a wider
  // meaning than one process. Failure of both calls shows that neither a running process nor an
  // unreaped one is left.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(kill(pid, 0), -1);
}

// The user closed the window: much more output than the terminal buffers goes nowhere
// instead of blocking, and reads give the empty text.
TEST_F(OwnTerminalTest, ClosedTerminalNeitherBlocksNorFails) {
  relaying_emulator("");
  Pipe out;
  bool created = false, hung_up = false;
  std::string read;
  {
    StdStreams s;
    s.close_fd(0);
    s.set(1, out.w);
    console_switch(e());
    created = e().console.created;
    // Without a terminal there may be no valid pid, and kill with -1 would signal each process the
    // user may signal.
    if (created) {
      kill(e().console.terminal_pid, SIGTERM);
      // No events are requested because poll reports POLLHUP regardless. Waiting for it makes sure
      // that the terminal is really closed before the large write.
      pollfd p{e().console.out_fd, 0, 0};
      hung_up = poll(&p, 1, 10000) == 1 && (p.revents & POLLHUP);
      console_write(e(), 1, text(std::string(1 << 20, 'x')));
      read = bytes(console_read(e()));
    }
    console_cleanup(e());
  }
  ASSERT_TRUE(created);
  EXPECT_TRUE(hung_up);
  EXPECT_EQ(read, "");
}

TEST_F(OwnTerminalTest, AllStreamsPresentMeansNoTerminal) {
  relaying_emulator("");
  Pipe in, out;
  {
    StdStreams s;
    s.set(0, in.r);
    s.set(1, out.w);
    console_switch(e());
    console_write(e(), 1, text("plain"));
  }
  out.close_write();
  // The script is installed and would have been found, so the empty list of starts shows that the
  // console chose not to look for one.
  EXPECT_FALSE(e().console.created);
  EXPECT_EQ(out.drain(), "plain");
  EXPECT_TRUE(starts().empty());
}

// No terminal can be opened: the console is on, its output goes nowhere, its reads are
// empty, nothing fails and switching again does not try again.
TEST_F(OwnTerminalTest, NoTerminalMeansOutputGoesNowhere) {
  struct Case {
    const char* name;
    std::string script;  // empty: no emulator at all
    bool display;
    bool empty_path;
    // How many times the emulator may be launched, counted over both times the console is switched
    // on.
    size_t starts;
  };
  const Case cases[] = {
      {"empty PATH", "exit 0\n", true, true, 0},
      {"no display", "exit 0\n", false, false, 0},
      {"emulator fails", "exit 1\n", true, false, 1},
      {"emulator never connects", "exec /bin/sleep 30\n", true, false, 1},
      {"something else on the terminal", "exec 5<>\"$6\"\necho a line that is not the ready line >&5\nexec /bin/sleep 30\n", true, false, 1},
  };
  for (const Case& c : cases) {
    // Removes the notes of the previous case, since the script appends to the file.
    unlink((dir_ + "/starts").c_str());
    emulator(c.script);
    if (c.empty_path) setenv("PATH", "", 1);
    else setenv("PATH", dir_.c_str(), 1);
    if (c.display) setenv("DISPLAY", ":velmo-test", 1);
    else unsetenv("DISPLAY");
    Pipe out;
    Engine en;
    // The emulators that start but do not report ready can be given up only by running into this
    // limit, so it is short.
    en.console.terminal_timeout_ms = 500;
    std::string read;
    {
      StdStreams s;
      s.close_fd(0);
      s.set(1, out.w);
      console_switch(en);
      console_write(en, 1, text("lost"));
      console_write(en, 2, text("lost"));
      read = bytes(console_read(en));
      // Off and on again: the failed attempt must be remembered, so the count of starts stays as
      // it was after the first switch.
      console_switch(en);
      console_switch(en);
      console_write(en, 1, text("lost"));
      console_cleanup(en);
    }
    out.close_write();
    // The flag survives console_cleanup, which takes away the terminal and its descriptors but
    // does not switch the console off.
    EXPECT_TRUE(en.console.on) << c.name;
    EXPECT_FALSE(en.console.created) << c.name;
    EXPECT_EQ(en.console.out_fd, -1) << c.name;
    EXPECT_EQ(read, "") << c.name;
    EXPECT_EQ(out.drain(), "") << c.name;
    const std::vector<int> pids = starts();
    EXPECT_EQ(pids.size(), c.starts) << c.name;
    // The script's exec keeps the pid, so this covers the sleeping program too. A process that had
    // ended but was not reaped would still accept signal 0, so -1 means it is gone completely.
    for (int pid : pids) EXPECT_EQ(kill(pid, 0), -1) << c.name << ": the emulator was ended";
  }
}

}  // namespace
}  // namespace velmo
