// The console on Linux.
//
// Standard streams: when fds 0, 1 and 2 are all open (a terminal, files or pipes) the
// console uses them. Headless runs use them whatever they are.
//
// A terminal window of the engine's own: without the standard streams, the engine opens
// a pseudo-terminal (posix_openpt) and keeps its master side as the console's input,
// output and error. A terminal emulator found on PATH (x-terminal-emulator, xterm,
// gnome-terminal, konsole) runs a small /bin/sh relay given on its command line (the
// `-e` or `--` form every one of them understands): it opens the pseudo-terminal's other
// side by name, makes it raw, announces itself with a ready line, then copies the
// emulator's keyboard lines to it and its output to the emulator's screen with two
// `cat`s. The relay needs no inherited descriptors, so it also works with emulators that
// start their windows from a server process (gnome-terminal). The emulator's own
// terminal does the line editing, echo and CR LF output, as for any program run in it.
// When the engine closes its side, the relay reads an error, exits, and the emulator
// closes its window. No ready line within the time limit, or no emulator, or no display:
// the console has no handles and its output goes nowhere.
//
// Broken pipes: each write blocks SIGPIPE for its own duration and takes back a SIGPIPE
// it raised, so a reader that went away gives a write error (ignored) instead of ending
// the engine, and the signal disposition that child processes inherit stays untouched.
//
// Input: a terminal delivers a line per read; a pipe or file may deliver several lines
// or part of one. Bytes read past the first line feed are kept for the next call, so
// each call gives one line. A line longer than kConsoleReadMax bytes comes in pieces of
// at most that many; a piece never ends inside a UTF-8 sequence that its next read may
// complete.
#include "console/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "exec/run.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"
#include "values/text.hpp"

extern char** environ;

namespace velmo {

namespace {

using Clock = std::chrono::steady_clock;

bool fd_valid(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Waits until `fd` is ready for `events`; false when it never will be (hung up, error).
bool wait_ready(int fd, short events) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Nobody will read what is written to a hung-up terminal; input may still be waiting.
    if ((events & POLLOUT) && (p.revents & (POLLHUP | POLLERR))) return false;
    if (p.revents & events) return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  }
}

// Blocks SIGPIPE for the lifetime of the guard and takes back one that a write raised.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

void write_all(int fd, std::string_view bytes) {
  if (fd < 0 || bytes.empty()) return;
  SigpipeGuard guard;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLOUT)) continue;
    if (n < 0 && errno == EPIPE) guard.note_broken_pipe();
    return;  // the reader is gone or the handle is bad: the rest goes nowhere
  }
}

// One read of at most `max` bytes appended to `out`; 0 at the end of input or on error.
ssize_t read_once(int fd, std::string& out, size_t max) {
  if (fd < 0 || max == 0) return 0;
  char buffer[kConsoleReadMax];
  if (max > sizeof buffer) max = sizeof buffer;
  for (;;) {
    const ssize_t n = read(fd, buffer, max);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      return n;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_ready(fd, POLLIN)) continue;
    return 0;
  }
}

// Where a piece of UTF-8 ending at `n` should be cut so that a sequence its last bytes
// begin is not split: `n`, or the position of that sequence's lead byte.
size_t utf8_cut(std::string_view s, size_t n) {
  size_t i = n;
  while (i > 0 && n - i < 3 && (static_cast<uint8_t>(s[i - 1]) & 0xC0) == 0x80) --i;
  if (i == 0) return n;
  const uint8_t lead = static_cast<uint8_t>(s[i - 1]);
  const size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (need != 0 && n - (i - 1) < need) return i - 1;
  return n;
}

// ---- a terminal window of the engine's own ----

struct Emulator {
  const char* name;
  const char* command_option;  // the option after which the command and its arguments follow
};

constexpr Emulator kEmulators[] = {
    {"x-terminal-emulator", "-e"},
    {"xterm", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
};

constexpr std::string_view kReadyLine = "velmo-console-ready\n";

// $1 is the pseudo-terminal's name. fd 4 holds it open throughout, so that the engine
// never sees it closed between the steps. The emulator's end-of-file key would end the
// keyboard copy for good; it is switched off.
constexpr const char* kRelayScript =
    "PATH=\"${PATH:+$PATH:}/usr/bin:/bin\"\n"
    "exec 4<>\"$1\" || exit 1\n"
    "stty raw -echo <&4 || exit 1\n"
    "stty eof undef 2>/dev/null\n"
    "printf 'velmo-console-ready\\n' >&4 || exit 1\n"
    "exec 3<&0\n"
    "cat <&3 >&4 3<&- 4<&- &\n"
    "exec cat <&4 3<&- 4<&-\n";

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;  // never the current folder
    std::string candidate(dir);
    candidate += '/';
    candidate += name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Waits up to `ms` for the launcher to end; true when it has been reaped (or is not ours).
bool reap_within(pid_t pid, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    usleep(10000);
  }
}

// Gives the launcher `grace_ms` to end by itself, then asks, then forces it.
void end_launcher(pid_t pid, int grace_ms) {
  if (pid <= 0) return;
  if (reap_within(pid, grace_ms)) return;
  kill(pid, SIGTERM);
  if (reap_within(pid, 1000)) return;
  kill(pid, SIGKILL);
  reap_within(pid, 1000);
}

pid_t spawn_emulator(const std::string& program, const Emulator& em, const char* pty_name) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string sh = "/bin/sh", c = "-c", script = kRelayScript, zero = "velmo-console", name = pty_name;
  std::string prog = program, option = em.command_option;
  char* argv[] = {prog.data(), option.data(), sh.data(), c.data(), script.data(), zero.data(), name.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, prog.c_str(), &actions, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the relay's ready line on `master`; input typed after it stays in `pending`.
// `pid` becomes -1 once the launcher has ended successfully (a launcher that hands its
// window to a server).
bool await_ready(int master, pid_t& pid, Clock::time_point deadline, std::string& pending) {
  std::string got;
  for (;;) {
    if (pid > 0) {
      int status;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
      }
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{master, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    if (p.revents & POLLIN) {
      if (read_once(master, got, kConsoleReadMax) == 0) return false;
      if (got.size() >= kReadyLine.size()) {
        if (got.compare(0, kReadyLine.size(), kReadyLine) != 0) return false;
        pending.assign(got, kReadyLine.size());
        return true;
      }
      if (kReadyLine.compare(0, got.size(), got) != 0) return false;
    } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      return false;  // the relay opened its side and gave up
    }
  }
}

int open_master(std::string& name) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fd <= 2) {  // keep the standard stream numbers free for what they mean
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = high;
    if (fd < 0) return -1;
  }
  const char* slave = grantpt(fd) == 0 && unlockpt(fd) == 0 ? ptsname(fd) : nullptr;
  if (slave == nullptr) {
    close(fd);
    return -1;
  }
  name = slave;
  return fd;
}

// Opens a terminal window for the console; true with the handles set when one connected.
bool open_terminal(ConsoleState& c) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(c.terminal_timeout_ms);
  std::vector<std::string> tried;
  for (const Emulator& em : kEmulators) {
    if (Clock::now() >= deadline) break;
    const std::string program = find_on_path(em.name);
    if (program.empty()) continue;
    // x-terminal-emulator is usually a link to one of the others: start each once.
    char resolved[PATH_MAX];
    const std::string real = realpath(program.c_str(), resolved) != nullptr ? std::string(resolved) : program;
    bool seen = false;
    for (const std::string& t : tried) seen = seen || t == real;
    if (seen) continue;
    tried.push_back(real);

    std::string name;
    const int master = open_master(name);
    if (master < 0) return false;
    pid_t pid = spawn_emulator(program, em, name.c_str());
    if (pid < 0) {
      close(master);
      continue;
    }
    std::string pending;
    const pid_t launcher = pid;
    if (await_ready(master, pid, deadline, pending)) {
      fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
      c.in_fd = c.out_fd = c.err_fd = master;
      c.created = true;
      c.terminal_pid = pid;
      c.pending = std::move(pending);
      return true;
    }
    close(master);
    if (pid > 0) end_launcher(launcher, 0);
  }
  return false;
}

void take_handles(Engine& e) {
  ConsoleState& c = e.console;
  if (c.created) return;  // the engine's own terminal window serves the whole run
  if (e.rt.options.headless || (fd_valid(0) && fd_valid(1) && fd_valid(2))) {
    c.in_fd = 0;
    c.out_fd = 1;
    c.err_fd = 2;
    return;
  }
  c.in_fd = c.out_fd = c.err_fd = -1;
  if (c.terminal_failed) return;
  if (!open_terminal(c)) c.terminal_failed = true;
}

}  // namespace

void console_switch(Engine& e) {
  ConsoleState& c = e.console;
  if (c.on) {
    c.on = false;
    if (c.hooks.console_mode != nullptr) c.hooks.console_mode(e, false);
    if (c.window_hidden) {
      c.window_hidden = false;
      if (c.hooks.show_main_window != nullptr) c.hooks.show_main_window(e);
    }
    return;
  }
  if (c.hooks.console_mode != nullptr) c.hooks.console_mode(e, true);
  if (c.hooks.hide_main_window != nullptr && c.hooks.hide_main_window(e)) c.window_hidden = true;
  take_handles(e);
  c.on = true;
  if (c.hooks.caption != nullptr) {
    Text caption;
    c.hooks.caption(e, caption);
    console_set_title(e, caption);
  }
}

bool console_is_on(const Engine& e) { return e.console.on; }

void console_write(Engine& e, int which, const Text& t) {
  const ConsoleState& c = e.console;
  if (t.empty()) return;
  if (c.on) {
    write_all(which == 2 ? c.err_fd : c.out_fd, to_utf8(t));
  } else if (e.rt.options.console && fd_valid(which)) {
    // --console: a maker sees what a window game writes while its console is off; the
    // program itself still finds the console off and its window in place.
    write_all(which, to_utf8(t));
  }
}

Text console_read(Engine& e) {
  ConsoleState& c = e.console;
  if (!c.on) return {};
  std::string& p = c.pending;
  constexpr size_t kMax = kConsoleReadMax;
  size_t lf = p.find('\n');
  if (lf == std::string::npos && p.size() < kMax) {
    read_once(c.in_fd, p, kMax - p.size());
    lf = p.find('\n');
  }
  size_t n = lf != std::string::npos ? lf + 1 : p.size();
  if (n > kMax) n = kMax;
  if (lf == std::string::npos || lf >= kMax) {
    const size_t cut = utf8_cut(p, n);
    if (cut > 0) n = cut;
  }
  size_t end = n;
  while (end > 0 && (p[end - 1] == '\n' || p[end - 1] == '\r')) --end;
  Text line = text_from_utf8(std::string_view(p.data(), end));
  p.erase(0, n);
  return line;
}

void console_set_title(Engine& e, const Text& title) {
  const ConsoleState& c = e.console;
  if (!c.on || !c.created) return;
  // Control characters would end the escape sequence early or start another one.
  const std::string utf8 = to_utf8(title);
  std::string seq = "\x1b]0;";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x20 || b == 0x7F) continue;
    if (b == 0xC2 && i + 1 < utf8.size() && static_cast<uint8_t>(utf8[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(utf8[i + 1]) <= 0x9F) {
      ++i;  // a C1 control
      continue;
    }
    seq += static_cast<char>(b);
  }
  seq += '\a';
  write_all(c.out_fd, seq);
}

void console_cleanup(Engine& e) {
  ConsoleState& c = e.console;
  if (!c.created) return;
  if (c.out_fd >= 0) close(c.out_fd);  // the relay sees its side closed and ends the window
  c.in_fd = c.out_fd = c.err_fd = -1;
  end_launcher(c.terminal_pid, 1000);
  c.terminal_pid = -1;
  c.created = false;
  c.pending.clear();
}

// ---- exec routines ----

void exec_console_switch(Engine& e) { console_switch(e); }

bool exec_console_on(Engine& e) { return console_is_on(e); }

void exec_console_out(Engine& e) {
  Text t;
  run_text(e, t);
  console_write(e, 1, t);
}

void exec_console_err(Engine& e) {
  Text t;
  run_text(e, t);
  console_write(e, 2, t);
}

void exec_console_in(Engine& e, Text& out) { out = console_read(e); }

std::span<const RuleSet> console_rules() {
  static const Rule command[] = {
      {.id = kIdConsole, .form = Form::none, .fn = R(exec_console_switch)},
      {.id = kIdConsoleOut, .form = Form::unary, .fn = R(exec_console_out), .operand = Category::text},
      {.id = kIdConsoleErr, .form = Form::unary, .fn = R(exec_console_err), .operand = Category::text},
  };
  static const Rule logic[] = {
      {.id = kIdConsole, .form = Form::none, .fn = R(exec_console_on)},
  };
  static const Rule text[] = {
      {.id = kIdConsoleIn, .form = Form::none, .fn = R(exec_console_in)},
  };
  static const RuleSet sets[] = {
      {Category::command, command},
      {Category::logic, logic},
      {Category::text, text},
  };
  return sets;
}

}  // namespace velmo
