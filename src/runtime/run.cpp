// The whole run, in the order of start-up: environment, container check, load, compile,
// window, the program, clean-up, exit code.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "comm/net.hpp"
#include "compiler/compiler.hpp"
#include "console/console.hpp"
#include "controls/window_table.hpp"
#include "exec/executor.hpp"
#include "expr/number_functions.hpp"
#include "files/file_rules.hpp"
#include "graphics/board.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/frame_rules.hpp"
#include "input/input.hpp"
#include "loader/program.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "runtime/engine.hpp"
#include "runtime/memory_manager.hpp"
#include "runtime/startup.hpp"
#include "sound/music.hpp"
#include "sound/sound_run.hpp"
#include "values/code_page_text.hpp"
#include "values/codepage.hpp"
#include "values/memory.hpp"

namespace velmo {
namespace {

Engine* g_engine = nullptr;

bool g_desktop = false;  // a window may be shown: the run is not headless and a display is named

// Shortage of memory ends the run with the message of the current language: on standard
// error always, and in a message dialog when a display is at hand. Nothing here takes
// memory from the engine's manager, which has just run out.
[[noreturn]] void out_of_memory_exit() {
  static bool entered = false;
  if (entered) std::_Exit(kExitNoMemory);  // the message itself ran out of memory
  entered = true;
  const LanguageRow& row = kLanguageTable[g_engine ? g_engine->rt.language.current_index : kDefaultLanguageRow];
  const std::string caption = row.messages->out_of_memory_caption;
  const std::string text = row.messages->out_of_memory_text;
  if (g_engine) music_remove_temp_file(*g_engine);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  if (g_desktop)
    if (const GtkBackendTable* gtk = gtk_backend()) gtk->message_box(caption, text);
  std::_Exit(kExitNoMemory);
}

}  // namespace

namespace {

// The watcher of `--watch`, asked by the tick.
struct Watch {
  const RunRestarts* restarts = nullptr;
  Engine* engine = nullptr;  // the program running now
  bool restart = false;      // its source changed: stopped to be run again
};

void watch_tick(void* ctx) {
  Watch& w = *static_cast<Watch*>(ctx);
  if (w.restart || !w.restarts->changed(w.restarts->ctx)) return;
  w.restart = true;
  w.engine->exec.stop.bits |= kStopQuit;  // unwinds the program as a closed window does
}

// The clean-up of one program's run; the window stays.
void end_program(Engine& e) {
  files_cleanup(e);
  sound_end(e);  // a capture that cannot be written is reported on stderr
  music_cleanup(e);  // the piece stopped, its temporary file removed
  cd_cleanup(e);
  net_cleanup(e);
  console_cleanup(e);
  controls_cleanup(e);
  input_detach(e);
}

// Why no main window could be opened, on standard error.
void report_no_window(const RunOptions& options) {
  // No display at all is the usual case (a server, a terminal over ssh); a desktop
  // backend that is missing or broken is an installation fault worth naming.
  if (options.headless) return;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland))
    std::fprintf(stderr,
                 "velmo: no display: a program opens a window, and there is no screen to show it on "
                 "(DISPLAY and WAYLAND_DISPLAY are not set); try --headless (with --realtime for a "
                 "console program that should keep time)\n");
  else if (!gtk_backend())
    std::fprintf(stderr, "velmo: no window: %s\n", backend_module_error().c_str());
  else
    std::fprintf(stderr, "velmo: no display: cannot open a window on %s; try --headless\n", x11 && *x11 ? x11 : wayland);
}

}  // namespace

int run_engine(const RunOptions& options, const RunRestarts* restarts) {
  set_out_of_memory_handler(out_of_memory_exit);
  g_desktop = !options.headless && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
  static DisplayState display;
  static Watch watch;
  watch.restarts = restarts;
  RunOptions o = options;
  for (bool first = true;; first = false) {
    // Each program's engine lives until the process ends: data objects point into its
    // container bytes. A restart leaves the last one behind, cleaned up, and kept here.
    static auto* finished = new std::vector<Engine*>;  // never destroyed, as the engines
    if (g_engine) finished->push_back(g_engine);
    g_engine = new Engine;
    Engine& e = *g_engine;
    if (int code = prepare_run(e.rt, o)) return code;
    // The memory manager, once the language of its message is known.
    if (first && !memory_is_malloc() && !engine_memory().start()) out_of_memory_exit();
    set_text_code_page(e.rt.language.code_page, e.rt.language.current_id);
    e.process.command_line = text_from_utf8(e.rt.command_line);
    e.process.program_file = text_from_utf8(e.rt.program_file);

    build_factorial_table(e.factorial);
    load_program(e);
    if (!e.program.refused.empty()) {
      report_start_failure(o, o.program + ": " + e.program.refused);
      return kExitBadContainer;
    }
    compile_all(e);

    // The main window, titled with the main function's name.
    DisplayConfig dc = display_config(o, &e.exec.stop);
    dc.tick_ms = e.rt.timer_ms;
    dc.code_page = e.rt.language.code_page;
    dc.board_sq_w = e.values.maps.element(0)->width;  // the board map
    dc.board_sq_h = e.values.maps.element(0)->height;
    const Text caption = program_caption(e);
    dc.caption = std::string(caption.view());
    e.caption_serial = caption.serial();
    if (first) {
      controls_prepare();  // the input script's events of controls, before the script is read
      if (int code = input_prepare(e, o)) return code;
      if (!graphics_start(display, dc)) {
        report_no_window(o);
        return kExitNoWindow;
      }
      if (o.headless && o.zoom) {
        // A few pixels short of the zoomed board: the zoom, in steps of 1/32, lands on it.
        display.platform.window.set_client_size(display.frame.board_w * *o.zoom - 4,
                                                display.frame.board_h * *o.zoom - 4);
        pump(display, false);
      }
    } else {
      input_prepare(e, o);  // the script goes on from where it was; nothing is recorded
      graphics_restart(display, dc);
    }
    e.display = &display;
    e.rt.screen = display.screen.metrics;
    frame_attach(e);  // the caption follows the language; the console hides the window
    board_attach(e, display);
    files_attach(e, display);
    controls_attach(e, display);
    input_attach(e, display);
    sound_start(e, display, dc.headless, dc.tick_ms, o.audio_out);
    music_attach(e, display);
    if (restarts) {
      watch.engine = &e;
      watch.restart = false;
      set_tick_hook(display.frame, TickSlot::watch, TickHook{watch_tick, &watch});
    }

    run_main(e);
    end_program(e);

    // A desktop program that ended by itself leaves its window to wait for the next save;
    // a closed window, the tick limit and the end of a headless program end the run.
    if (restarts && !watch.restart && !quit_requested(e.exec.stop) && !o.headless) {
      for (TickHook& h : display.frame.tick_hooks) h = TickHook{};
      set_tick_hook(display.frame, TickSlot::watch, TickHook{watch_tick, &watch});
      while (!watch.restart && !quit_requested(e.exec.stop)) pump(display, true);
    }
    if (!watch.restart || !restarts) {
      graphics_stop(display);
      for (const std::string& err : display.snapshot_errors) std::fprintf(stderr, "velmo: %s\n", err.c_str());
      std::fflush(stdout);
      files_exit_by_signal();
      return int(e.rt.exit_code);
    }
    std::fflush(stdout);
    o.built = restarts->rebuild(restarts->ctx);
    o.input_file.clear();
  }
}

}  // namespace velmo
