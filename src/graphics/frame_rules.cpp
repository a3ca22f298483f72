// Elements of the main window and frame loop: wait, status bar and caption texts, and
// full screen.
#include "graphics/frame_rules.hpp"

#include "console/console.hpp"
#include "exec/run.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/screen_output.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

// Without a window (a bare test engine) the commands still run their operands.
void exec_wait(Engine& e) {
  double seconds = run_number(e);
  if (e.display) wait_command(*e.display, seconds);
}
// The form without an operand; std::nullopt makes it one tick, whereas a zero operand does not
// wait for a tick.
void exec_wait_tick(Engine& e) {
  if (e.display) wait_command(*e.display, std::nullopt);
}

void exec_status_text(Engine& e) {
  Text t;
  run_text(e, t);
  std::string s(t.view());
  // Remembers which program text is in use, so that frame_text_replaced can recognise it later;
  // this happens without a display too.
  e.status_serial = t.serial();
  if (e.display) status_text_command(*e.display, &s);
}
void text_status(Engine& e, Text& out) {
  out.reset();
  if (e.display) out = Text::from_string(status_text_command(*e.display, nullptr));
}

void exec_caption_text(Engine& e) {
  Text t;
  run_text(e, t);
  std::string s(t.view());
  e.caption_serial = t.serial();
  if (e.display) caption_text_command(*e.display, &s);
}
void text_caption(Engine& e, Text& out) {
  // Reset first, so that without a display the caller does not get back the old content of out.
  out.reset();
  if (e.display) out = Text::from_string(caption_text_command(*e.display, nullptr));
}

void exec_fullscreen_set(Engine& e) {
  bool on = run_logic(e);
  if (e.display) fullscreen_command(*e.display, on);
}
void exec_fullscreen_toggle(Engine& e) {
  if (e.display) fullscreen_command(*e.display, std::nullopt);
}
bool logic_fullscreen(Engine& e) { return e.display && fullscreen_value(*e.display); }

// For the optional forms, fn handles the call with an operand and fn1 the one without. Numbers
// recur in the tables below, and the category in kSets tells them apart: 294 as a command sets the
// status text, as a text it reads it.
const Rule kCommandRules[] = {
    {.id = 122, .form = Form::optional, .fn = R(exec_wait), .fn1 = R(exec_wait_tick), .operand = Category::number},
    {.id = 294, .form = Form::unary, .fn = R(exec_status_text), .operand = Category::text},
    {.id = 295, .form = Form::unary, .fn = R(exec_caption_text), .operand = Category::text},
    {.id = 638, .form = Form::optional, .fn = R(exec_fullscreen_set), .fn1 = R(exec_fullscreen_toggle),
     .operand = Category::logic},
};
const Rule kTextRules[] = {
    {.id = 294, .form = Form::none, .fn = R(text_status)},
    {.id = 295, .form = Form::none, .fn = R(text_caption)},
};
const Rule kLogicRules[] = {
    {.id = 638, .form = Form::none, .fn = R(logic_fullscreen)},
};
const RuleSet kSets[] = {
    {Category::command, kCommandRules},
    {Category::text, kTextRules},
    {Category::logic, kLogicRules},
};

// ---- the console's hold on the main window ----

void console_mode(Engine& e, bool on) {
  if (e.display) e.display->frame.console_mode = on;
}

// The window keeps its mark of having been shown once: hidden, it is not shown again by a
// display update or by focusing a control, only by the console going off.
bool console_hides_window(Engine& e) {
  if (!e.display || !e.display->frame.window_shown) return false;
  MainWindow& w = e.display->platform.window;
  if (!w.info().visible) return false;
  w.show_window(false);
  return true;
}

// As the first display update shows it: laid out by the zoom step, shown and focused.
void console_shows_window(Engine& e) {
  if (!e.display) return;
  update_zoom(*e.display);
  e.display->platform.window.show_window(true);
}

// The caption as the window's title shows it: up to the first carriage return.
void console_caption(Engine& e, Text& out) {
  out.reset();
  if (!e.display) return;
  const std::string& c = e.display->frame.caption;
  out = Text::from_string(std::string_view(c).substr(0, c.find('\r')));
}

void console_title(void* ctx, const std::string& caption) {
  console_set_title(*static_cast<Engine*>(ctx), Text::from_string(caption));
}

}  // namespace

// The span points at constant tables with static storage, so it stays valid for the whole run.
std::span<const RuleSet> frame_rules() { return kSets; }

void frame_attach(Engine& e) {
  e.program.on_text_replaced = frame_text_replaced;
  e.console.hooks = ConsoleHooks{console_hides_window, console_shows_window, console_caption, console_mode};
  if (!e.display) return;
  PumpHooks& h = e.display->frame.pump_hooks;
  h.ctx = &e;
  h.console_title = console_title;
}

// Negative serials are turned away first, so they cannot match a stored negative one. The two
// tests are independent because one program text may serve as both caption and status. The stored
// serials stay as they are, so the next switch finds them again.
void frame_text_replaced(Engine& e, int32_t serial, const Text& text) {
  if (!e.display || serial < 0) return;
  std::string s(text.view());
  if (serial == e.caption_serial) caption_text_command(*e.display, &s);
  if (serial == e.status_serial) status_text_command(*e.display, &s);
}

}  // namespace velmo
