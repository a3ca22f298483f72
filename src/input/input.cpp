// Setting input up for a run: the input script of a headless run, the record file, the
// pump's filter and the tick's counters.
#include <cstdio>

#include "controls/window_table.hpp"
#include "files/time_values.hpp"
#include "graphics/frame_loop.hpp"
#include "input/input.hpp"
#include "platform/gtk/gtk_platform.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/engine.hpp"
#include "runtime/options.hpp"

namespace velmo {
namespace {

// Ties the input state to a run and its display. input_prepare comes before the window and keeps
// the script and the open record file in the state; input_attach passes the script to a headless
// backend and installs the hooks; input_detach closes the file and releases the pointer shapes.
// The hooks receive the engine as their context and reach the state through it, so both must
// outlive the installed hooks.
InputState& of(void* ctx) { return *static_cast<Engine*>(ctx)->input; }

void hook_toggles(void* ctx) { apply_key_toggles(of(ctx)); }
// After the filter, the keyboard navigation of controls and extra windows may take a key.
bool hook_filter(void* ctx, const PlatformEvent& ev) {
  // An event the filter consumes must not reach the controls as well. Index 0x10 below is the
  // virtual key code of Shift.
  if (input_filter(of(ctx), ev)) return true;
  if (input_kind(ev) != InputKind::key_down) return false;
  return controls_key(*static_cast<Engine*>(ctx), ev.b, of(ctx).held[0x10] != 0);
}
void hook_after_pump(void* ctx) {
  InputState& in = of(ctx);
  mouse_after_pump(in);
  record_after_pump(in);
}
void tick_mouse(void* ctx) { of(ctx).mouse_seen = false; }
void tick_joysticks(void* ctx) {
  for (JoystickState& j : of(ctx).joysticks) {
    // Stops at -1, so a retry of 2 takes three ticks to run out.
    if (j.retry >= 0) --j.retry;
    j.read_this_tick = false;
  }
}

// `0 seed N` and `0 start-time ISO`: what a recorded run's random generator and clock
// started with, so that its replay draws the same numbers. Read before the run starts, so
// they belong at tick 0; the command line's --seed and --start-time win over them.
std::string parse_seed(ScriptEvent& ev) {
  if (ev.tick != 0) return "seed belongs at tick 0";
  if (ev.words.size() != 1) return "expected one number after seed";
  const std::string& w = ev.words[0];
  if (w.empty() || w.size() > 10 || w.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(w) > 4294967295ULL)
    return "expected a seed from 0 to 4294967295, not '" + w + "'";
  ev.u = uint32_t(std::stoull(w));
  return "";
}
std::string parse_start_time(ScriptEvent& ev) {
  if (ev.tick != 0) return "start-time belongs at tick 0";
  double t = 0;
  if (ev.words.size() != 1 || !parse_iso_time(ev.words[0], t)) return "expected a date and time like 2025-06-01T12:00:00";
  return "";
}
void deliver_nothing(HeadlessBackend&, const ScriptEvent&, void*) {}

void register_run_events() {
  register_script_event(ScriptEventKind{"seed", parse_seed, deliver_nothing});
  register_script_event(ScriptEventKind{"start-time", parse_start_time, deliver_nothing});
}

// The seed and start time a script brings, where the command line named none; a seed of
// its own wins over the one a start time gives.
void apply_run_events(Engine& e, const RunOptions& o, std::vector<ScriptEvent>& script) {
  for (const ScriptEvent& ev : script) {
    if (std::string(ev.kind->name) != "start-time" || o.start_time) continue;
    double t = 0;
    parse_iso_time(ev.words[0], t);
    e.rt.start_time = t;
    if (!o.seed) e.rt.random.state = seed_from_time_value(t);
  }
  for (const ScriptEvent& ev : script)
    if (std::string(ev.kind->name) == "seed" && !o.seed) e.rt.random.state = ev.u;
}

}  // namespace

int input_prepare(Engine& e, const RunOptions& o) {
  if (!e.input) e.input = new InputState;
  InputState& in = *e.input;
  if (!o.input_file.empty()) {
    const GtkBackendTable* window = o.headless ? nullptr : gtk_backend();
    if (!o.headless && !(window && window->plays_input_scripts)) {
      std::fprintf(stderr, "velmo: --input works in headless runs (--headless)\n");
      return 2;
    }
    InputScript script;
    std::string err;
    register_run_events();
    if (!load_input_script(o.input_file, script, err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 2;
    }
    in.script = std::move(script.events);
    apply_run_events(e, o, in.script);
  }
  if (!o.record_file.empty()) {
    in.record.path = o.record_file;
    if (new_file_open(in.record.out, o.record_file)) in.record.file = new_file_stream(in.record.out);
    if (!in.record.file || !new_file_publish(in.record.out)) {
      new_file_abandon(in.record.out);
      in.record.file = nullptr;
      std::fprintf(stderr, "velmo: cannot write the record file %s\n", o.record_file.c_str());
      return 2;
    }
    std::fprintf(in.record.file, "# input of a velmo run; replay: velmo run --headless --input FILE PROGRAM\n");
    // What the run's random numbers and clock start from, so that the replay is exact.
    const double start = e.rt.start_time ? *e.rt.start_time : time_now_value();
    std::fprintf(in.record.file, "0 seed %u\n0 start-time %s\n", unsigned(e.rt.random.state), iso_time_text(start).c_str());
  }
  return 0;
}

void input_attach(Engine& e, DisplayState& d) {
  if (!e.input) e.input = new InputState;
  InputState& in = *e.input;
  in.display = &d;
  // A program started again in the same window (--watch) brings no script: the one
  // playing goes on.
  if (HeadlessBackend* h = headless_backend(d.platform); h && !in.script.empty()) {
    h->input.script = std::move(in.script);
    h->input.script_next = 0;
  }
  if (!d.platform.joysticks.ops && d.platform.kind == BackendKind::gtk) d.platform.joysticks = open_desktop_joysticks();

  FrameState& f = d.frame;
  f.pump_hooks.ctx = &e;
  f.pump_hooks.apply_key_toggles = hook_toggles;
  f.pump_hooks.input_filter = hook_filter;
  f.pump_hooks.after_pump = hook_after_pump;
  set_tick_hook(f, TickSlot::mouse, TickHook{tick_mouse, &e});
  set_tick_hook(f, TickSlot::joysticks, TickHook{tick_joysticks, &e});
  focus_reset(in);
}

void input_detach(Engine& e) {
  if (!e.input) return;
  InputState& in = *e.input;
  if (in.record.file) {
    if (in.display && in.display->stop && quit_requested(*in.display->stop) && !in.display->quit_posted)
      record_close(in);
    if (!new_file_commit(in.record.out))
      std::fprintf(stderr, "velmo: cannot write the record file %s\n", in.record.path.c_str());
    in.record.file = nullptr;
  }
  if (in.display) {
    for (PointerArea& a : in.areas) in.display->platform.input.free_pointer(a.shape);
    in.areas.clear();
  }
}

}  // namespace velmo
