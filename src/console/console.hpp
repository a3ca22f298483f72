// The console: standard input, output and error for text-mode programs.
//
// Switching the console on hides the main window and connects the program to the
// process's standard streams. When the engine was started without them (from a desktop
// launcher), it opens a terminal window of its own: a pseudo-terminal whose other side a
// terminal emulator shows (see console.cpp for how the two are joined). When no terminal
// can be opened, console output goes nowhere and reads give the empty text. Headless runs
// always use the standard streams.
//
// Texts are bytes in the current code page; the terminal side is UTF-8.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;
class Text;

// Set by the window code; null hooks do nothing (a run without a window). While the
// console is on, the window code leaves a main window that was never shown unshown; it
// shows it once the console is off. It calls console_set_title when the caption changes.
struct ConsoleHooks {
  // Hides the main window if it is shown; true when it did.
  bool (*hide_main_window)(Engine&) = nullptr;
  // Lays the main window out, shows it and gives it the focus.
  void (*show_main_window)(Engine&) = nullptr;
  // The program's caption, for the console title.
  void (*caption)(Engine&, Text& out) = nullptr;
  // Console mode on (before the window is hidden) or off (before it is shown again): while
  // it is on, display updates only carry the caption to the console title, and the
  // keyboard functions that wait for a key do not wait.
  void (*console_mode)(Engine&, bool on) = nullptr;
};

struct ConsoleState {
  bool on = false;
  bool created = false;          // the engine opened a terminal window of its own
  bool terminal_failed = false;  // no terminal window could be opened; not tried again
  bool window_hidden = false;    // switching on hid the main window
  int in_fd = -1, out_fd = -1, err_fd = -1;
  int terminal_pid = -1;         // the emulator process started for the console
  int terminal_timeout_ms = 10000;  // for all emulators together to connect
  std::string pending;           // input read past the line last returned
  ConsoleHooks hooks;
};

// At most this many bytes are read and returned by one console_read.
constexpr int kConsoleReadMax = 8191;

// On if off, off if on. Off shows the main window again and keeps the handles.
void console_switch(Engine& e);
bool console_is_on(const Engine& e);

// Writes the text to standard output (which 1) or error (which 2) while the console is
// on, converted to UTF-8, in full; while it is off, only with `velmo run --console`, to
// the engine's own standard streams. Errors are ignored; a closed pipe does not end the
// engine.
void console_write(Engine& e, int which, const Text& t);

// One line of standard input without its trailing CR and LF characters, converted from
// UTF-8; the empty text while the console is off or at the end of input.
Text console_read(Engine& e);

// Sets the title of a terminal window that the engine opened, while the console is on;
// does nothing for standard streams the engine was given.
void console_set_title(Engine& e, const Text& title);

// Frees a terminal window that the engine opened (end of the run).
void console_cleanup(Engine& e);

// ---- exec routines ----

void exec_console_switch(Engine& e);            // command `console`
bool exec_console_on(Engine& e);                // logic `console`
void exec_console_out(Engine& e);               // command `console_out` Text
void exec_console_err(Engine& e);               // command `console_err` Text
void exec_console_in(Engine& e, Text& out);     // text `console_in`

constexpr int32_t kIdConsole = 576;
constexpr int32_t kIdConsoleOut = 577;
constexpr int32_t kIdConsoleIn = 578;
constexpr int32_t kIdConsoleErr = 579;

// The console family's rules: command, logic and text categories.
std::span<const RuleSet> console_rules();

}  // namespace velmo
