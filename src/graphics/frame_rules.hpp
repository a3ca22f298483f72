#pragma once
#include <span>

#include "compiler/compiler.hpp"

namespace velmo {

struct Engine;
class Text;

// wait (122), status_text (294), caption_text (295), fullscreen (638).
std::span<const RuleSet> frame_rules();

// After a language switch: the caption or status text that was a program text follows.
void frame_text_replaced(Engine& e, int32_t serial, const Text& text);

// Joins the main window of `e.display` to the program and the console: the caption
// follows language switches; the console hides the window while it is on (console mode),
// shows it again afterwards, and takes its title from the caption.
void frame_attach(Engine& e);

}  // namespace velmo
