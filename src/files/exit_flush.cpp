// The files' part of the run: set up at the start, closed at the end, and flushed when a
// signal ends the run early.
//
// SIGINT, SIGTERM and SIGHUP: the handler writes the write window's pending bytes at once
// (positioned writes only, safe in a handler), then asks the program to stop as a closed
// window does, so the whole clean-up runs; the run then ends by the same signal. A second
// signal ends the process at once (its default action), after the first flush; so does
// the first one when the clean-up has not finished two seconds later (the program blocked
// on console input or in a child), after a second flush.
// SIGXFSZ is ignored, so that a write past the file size limit fails with the error
// flag instead of ending the engine. SIGKILL cannot be caught: what was flushed before it
// is in the file, the pending window (at most 61440 bytes, kept since the last flush) is
// lost.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "files/file_io.hpp"
#include "files/file_rules.hpp"
#include "files/path_map.hpp"
#include "files/programs.hpp"
#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

Engine* g_engine = nullptr;
volatile sig_atomic_t g_signal = 0;

constexpr unsigned kGraceSeconds = 2;

// The clean-up did not finish in time (the program waits for console input, or for a
// child): the bytes written since are flushed too, and the signal takes its course.
void on_grace_over(int) {
  if (Engine* e = g_engine) flush_pending_for_signal(e->files);
  const int sig = g_signal;
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_signal(int sig) {
  if (Engine* e = g_engine) {
    flush_pending_for_signal(e->files);
    volatile uint32_t* bits = &e->exec.stop.bits;
    *bits = *bits | kStopQuit;
  }
  g_signal = sig;
  signal(SIGALRM, on_grace_over);
  alarm(kGraceSeconds);
}

void idle_tick(void* ctx) {
  Engine& e = *static_cast<Engine*>(ctx);
  files_idle_tick(e.files);
  reap_children();
}

std::string folder_of(const std::string& posix) {
  const size_t k = posix.rfind('/');
  return k == std::string::npos || k == 0 ? "/" : posix.substr(0, k);
}

}  // namespace

void files_attach(Engine& e, DisplayState& display) {
  FilesState& f = e.files;
  f.drives = &e.rt.drives;
  f.current = windows_path(e.rt.drives, folder_of(e.rt.program_path));
  if (!f.current.empty() && f.current[0] >= 'A' && f.current[0] <= 'Z') f.drive_current[size_t(f.current[0] - 'A')] = f.current;
  set_tick_hook(display.frame, TickSlot::files, TickHook{idle_tick, &e});
  // Drive C: is always there: its default folder is made on first use.
  if (const DriveMap::Drive* c = find_drive(e.rt.drives, 'C');
      c && c->root.size() > 14 && c->root.compare(c->root.size() - 14, 14, "/velmo/drive_c") == 0) {
    std::error_code ignored;
    std::filesystem::create_directories(c->root, ignored);
  }

  g_engine = &e;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void files_cleanup(Engine& e) {
  close_files(e.files);
  reap_children();
}

void files_exit_by_signal() {
  const int sig = g_signal;
  if (sig == 0) return;
  alarm(0);
  g_engine = nullptr;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace velmo
