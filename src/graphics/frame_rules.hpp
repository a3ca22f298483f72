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

}  // namespace velmo
