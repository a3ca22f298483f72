// Input scripts of arbitrary bytes: the parser reports an error or gives events; the
// events are delivered by a headless backend and go through the input filter, as in a run.
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/frame_loop.hpp"
#include "input/input.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/headless/input_script.hpp"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  InputScript script;
  std::string error;
  if (!parse_input_script(text, "f", script, error)) {
    // Errors must start with the script name given to the parser, here "f".
    check(error.rfind("f:", 0) == 0);
    return 0;
  }
  for (const ScriptEvent& ev : script.events) {
    for (const std::string& w : ev.words) {
      std::vector<std::string> back;
      std::string err;
      // Quoting any parsed word and splitting it again must give exactly that one word back.
      check(split_script_words(quote_script_word(w), back, err) && back.size() == 1 && back[0] == w);
    }
  }
  // The display is started once and kept for later inputs. Whatever an input can change must
  // therefore be reset, partly before the script runs and partly at the end of this function.
  static StopFlags stop;
  static DisplayState d;
  static bool started = false;
  if (!started) {
    DisplayConfig c;
    c.headless = true;
    c.stop = &stop;
    started = graphics_start(d, c);
    check(started);
  }
  InputState in;
  in.display = &d;
  HeadlessBackend& h = *headless_backend(d.platform);
  h.input = HeadlessInput{};
  h.queue.clear();
  h.input.script = script.events;
  const int64_t last = script.events.empty() ? 0 : script.events.back().tick;
  // Time advances tick by tick up to the last event, with a cap so that a huge tick number can't
  // stall the run.
  for (int64_t t = 0; t <= last && t < 100000; ++t) {
    // Each delivered event is drained before the next is asked for, so the filter sees them in
    // script order.
    while (h.queue.empty() && deliver_due_script_event(h, t)) {
      while (!h.queue.empty()) {
        PlatformEvent e = h.queue.front();
        h.queue.pop_front();
        if (e.kind == EventKind::input) input_filter(in, e);
      }
    }
    if (h.input.script_next >= h.input.script.size()) break;
  }
  check(in.held_count >= 0 && in.held_count <= 256);
  int held = 0;
  for (uint8_t k : in.held) held += k;
  // The counter must equal the number of keys marked as held.
  check(held == in.held_count);
  for (int n = 0; n < kJoystickCount; ++n) {
    const JoystickState* j = joystick_read(in, n);
    for (double a : j->axis) check(a >= -1.0 && a <= 1.0);
  }
  mouse_after_pump(in);
  // Undo a posted quit, stop bits and fullscreen, which would otherwise carry over into the next
  // input.
  h.quit_posted = false;
  stop.bits = 0;
  if (d.screen.fullscreen) set_fullscreen(d, false);
  return 0;
}
