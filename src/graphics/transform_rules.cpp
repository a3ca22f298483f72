// Elements that transform Background values.
#include "graphics/transform_rules.hpp"

#include "graphics/media_run.hpp"
#include "graphics/transform.hpp"

namespace velmo {
namespace {

// Runs the operands of the background transformations and hands them to the pixel operations. A
// handler evaluates the background first, then the numbers and flags in the order its rule lists
// them. Mirroring, brightness and rotation change `out` in place, while resizing builds its result
// from a separate operand. The constant stands for a size left out; it is far above 32768 pixels,
// so that side follows the proportions.
constexpr double kAbsentSize = 2000000;

void background_mirror_x(Engine& e, Background& out) {
  run_background(e, out);
  mirror_x(out);
}
void background_mirror_y(Engine& e, Background& out) {
  run_background(e, out);
  mirror_y(out);
}
void background_resize(Engine& e, Background& out) {
  Background image = background_operand(e);
  // Declarators initialise from left to right, so the width operand runs before the height; as two
  // arguments of one call their order would be unspecified.
  const double w = run_number(e), h = run_number(e);
  const bool smooth = run_logic(e), dither = run_logic(e);
  out = background_resized(image, w, h, smooth, dither);
}
void background_brightness(Engine& e, Background& out) {
  run_background(e, out);
  const double factor = run_number(e);
  const bool smooth = run_logic(e);
  brightness(out, factor, smooth);
}
void background_rotate(Engine& e, Background& out) {
  run_background(e, out);
  const double angle = run_number(e);
  const bool smooth = run_logic(e), dither = run_logic(e);
  rotate(out, angle, smooth, dither);
}

// The parameters must stand in the order in which the handler runs its operands, and param_count
// must match the entries given.
const Rule kBackgroundRules[] = {
    {.id = 689, .form = Form::unary, .fn = R(background_mirror_x), .operand = Category::background},
    {.id = 690, .form = Form::unary, .fn = R(background_mirror_y), .operand = Category::background},
    {.id = 692, .form = Form::params, .fn = R(background_resize),
     .params = {{693, Category::background}, {694, Category::number, kAbsentSize},
                {695, Category::number, kAbsentSize}, {696, Category::logic, 0}, {697, Category::logic, 1}},
     .param_count = 5},
    {.id = 722, .form = Form::params, .fn = R(background_brightness),
     .params = {{723, Category::background}, {724, Category::number, 1}, {697, Category::logic, 0}},
     .param_count = 3},
    {.id = 725, .form = Form::params, .fn = R(background_rotate),
     .params = {{726, Category::background}, {727, Category::number, 0}, {696, Category::logic, 0},
                {697, Category::logic, 1}},
     .param_count = 4},
};

const RuleSet kSets[] = {{Category::background, kBackgroundRules}};

}  // namespace

std::span<const RuleSet> transform_rules() { return kSets; }

}  // namespace velmo
