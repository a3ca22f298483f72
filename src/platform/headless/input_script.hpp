// The headless input script: a text file of timed input events that a headless run
// delivers as if a user had done them (docs/input.md describes the format).
//
//   TICK EVENT ARGS...     # a comment
//
// The events of tick T reach the first pump that runs once tick T has been counted, in
// file order. The parser is a table of event kinds: another subsystem adds its own events
// with register_script_event() before the script is read (for example at start-up), with
// a parse routine that checks the words and a deliver routine that acts when the event's
// tick has come.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velmo {

struct HeadlessBackend;
struct ScriptEventKind;

struct ScriptEvent {
  int64_t tick = 0;
  int line = 0;
  const ScriptEventKind* kind = nullptr;
  std::vector<std::string> words;  // the words after the event name; quotes removed
  int32_t v[4] = {};               // values the parse routine worked out
  uint32_t u = 0;
  int64_t events = 1;  // platform events it makes at most (the parse routine says when more)
};

struct ScriptEventKind {
  const char* name = nullptr;
  // Checks the words and fills the values: an error message, or empty when all is well.
  std::string (*parse)(ScriptEvent& ev) = nullptr;
  // Acts in the backend when the event's tick has come: queues platform events or changes
  // what the backend reports.
  void (*deliver)(HeadlessBackend& h, const ScriptEvent& ev, void* context) = nullptr;
  void* context = nullptr;  // handed to deliver
};

// Adds an event kind (or replaces the one of the same name). The names of the built-in
// kinds are key, type, char, toggle, mouse, press, release, double, ncpress, ncrelease,
// joystick, focus and close.
void register_script_event(const ScriptEventKind& kind);
const ScriptEventKind* find_script_event(const std::string& name);

struct InputScript {
  std::vector<ScriptEvent> events;
};

// Reads a script. On an error, `error` is "FILE:LINE: message" (or "FILE: message"). A
// script makes at most kBudgetEvents platform events (runtime/checked_size.hpp): a
// few megabytes of `type` would otherwise queue hundreds of megabytes of events.
bool parse_input_script(const std::string& text, const std::string& file_name, InputScript& out, std::string& error);
bool load_input_script(const std::string& path, InputScript& out, std::string& error);

// Splits a line into words: spaces separate, "..." is one word (with \" \\ \n \r \t \xHH),
// # outside quotes ends the line. False for an unterminated quote or a bad escape.
bool split_script_words(const std::string& line, std::vector<std::string>& words, std::string& error);

// Writes a word as the splitter reads it back (quoted when needed).
std::string quote_script_word(const std::string& word);

}  // namespace velmo
