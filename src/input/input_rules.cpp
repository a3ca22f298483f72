// Elements of the keyboard, the mouse and the joysticks.
#include "input/input_rules.hpp"

#include <array>
#include <cmath>

#include "graphics/media_run.hpp"
#include "input/input.hpp"

namespace velmo {
namespace {

// A bare test engine has no input attached: everything reads as idle.
InputState* input_of(Engine& e) { return e.input && e.input->display ? e.input : nullptr; }
// Without a display the engine counts as running, not paused.
bool paused(Engine& e) { return e.display && e.display->frame.paused; }

// ---- keyboard ----

bool logic_key_test(Engine& e) {
  // The operand runs before the check for input, so its side effects happen on a bare engine too.
  const double k = run_number(e);
  InputState* in = input_of(e);
  return in ? key_test(*in, paused(e), k) : false;
}
bool logic_key_test_none(Engine& e) {
  InputState* in = input_of(e);
  // With no input attached no key can be down, so the answer is true unless the engine is paused.
  return in ? key_test(*in, paused(e), std::nullopt) : !paused(e);
}
double number_key_vkey(Engine& e) {
  InputState* in = input_of(e);
  // 0 is also what key_take gives for an empty buffer, so a program sees no difference between no
  // input and no key.
  return in ? key_take(*in) : 0;
}
double number_key_wait(Engine& e) {
  InputState* in = input_of(e);
  // Without input this returns at once; waiting for a key would have no source to end it.
  return in ? key_wait(*in) : 0;
}
// The command form waits in the same way and drops the key code.
void exec_key_wait(Engine& e) { number_key_wait(e); }

// A negative code means no character and gives the empty text. Zero is a character like the
// others: 65 gives "A", 0 a text of one zero byte, -1 nothing.
void char_text(int32_t c, Text& out) {
  out.reset();
  if (c >= 0) out = Text::from_string(std::string(1, char(c)));
}
void text_char_get(Engine& e, Text& out) {
  InputState* in = input_of(e);
  char_text(in ? char_take(*in) : -1, out);
}
void text_char_wait(Engine& e, Text& out) {
  InputState* in = input_of(e);
  char_text(in ? char_wait(*in) : -1, out);
}
void exec_char_wait(Engine& e) {
  if (InputState* in = input_of(e)) char_wait(*in);
}
void exec_key_flush(Engine& e) {
  if (InputState* in = input_of(e)) key_flush(*in);
}

// The toggles: the item parameter is the toggle.
bool logic_toggle(Engine& e) {
  InputState* in = input_of(e);
  return in && toggle_get(*in, Toggle(own_item(e).param));
}
void exec_toggle(Engine& e) {
  // The parameter is taken before run_logic, for the same reason as in the joystick handlers that
  // have an operand.
  const auto t = Toggle(own_item(e).param);
  const bool on = run_logic(e);
  if (InputState* in = input_of(e)) toggle_set(*in, t, on);
}

// ---- mouse ----

double number_mouse_x(Engine& e) {
  // The position dates from the last pump, so it holds still while a program computes between two
  // pumps.
  InputState* in = input_of(e);
  return in ? in->board_x : 0;
}
double number_mouse_y(Engine& e) {
  InputState* in = input_of(e);
  return in ? in->board_y : 0;
}
// Reading a held button leaves it as it is, unlike the click flags below.
bool logic_mouse_left(Engine& e) {
  InputState* in = input_of(e);
  return in && in->left_held;
}
bool logic_mouse_right(Engine& e) {
  InputState* in = input_of(e);
  return in && in->right_held;
}
// The click flags: reading clears them. Parameter: 0 left click, 1 right click, 2 left
// double, 3 right double.
bool logic_mouse_flag(Engine& e) {
  InputState* in = input_of(e);
  if (!in) return false;
  // The order must match the .extra values 0 to 3 of rules 358 to 361 in kLogicRules.
  bool* flags[4] = {&in->left_click, &in->right_click, &in->left_double, &in->right_double};
  bool& f = *flags[own_item(e).param & 3];
  const bool v = f;
  // A second read gives false until another click sets the flag again, so one click is reported
  // once.
  f = false;
  return v;
}
bool logic_mouse_in(Engine& e) {
  // Declarators initialise in sequence, which runs the operands in the order x, y, w, h that the
  // rule lists.
  const double x = run_number(e), y = run_number(e), w = run_number(e), h = run_number(e);
  InputState* in = input_of(e);
  return in && mouse_in(*in, x, y, w, h);
}
void exec_mouse_pointer(Engine& e) {
  // The picture operand comes first in rule 404, so it must run before the four numbers. All five
  // run even when no input is attached.
  Picture p = picture_operand(e);
  const double x = run_number(e), y = run_number(e), w = run_number(e), h = run_number(e);
  if (InputState* in = input_of(e)) mouse_pointer(*in, p, x, y, w, h);
}

// ---- joysticks ----

int joystick_number(double n) {
  // Rounds before the range check: 0.4 and -0.4 give joystick 0, while -0.6 gives -1. NaN fails
  // both comparisons and gives -1 too. Comparing as double keeps huge values away from the cast to
  // int.
  const double r = std::nearbyint(n);
  return r >= 0 && r < kJoystickCount ? int(r) : -1;
}
// Serves the form without an operand. No operand runs in between, so reading the item's parameter
// last does no harm here.
double joystick_axis(Engine& e, double n) {
  InputState* in = input_of(e);
  const JoystickState* j = in ? joystick_read(*in, joystick_number(n)) : nullptr;
  return j ? j->axis[own_item(e).param] : 0;
}
bool joystick_button(Engine& e, double n) {
  InputState* in = input_of(e);
  const JoystickState* j = in ? joystick_read(*in, joystick_number(n)) : nullptr;
  return j && j->buttons[own_item(e).param];
}
// Own item first: the parameter is read before the operand runs.
double number_joystick_axis(Engine& e) {
  const int32_t axis = own_item(e).param;
  const double n = run_number(e);
  InputState* in = input_of(e);
  const JoystickState* j = in ? joystick_read(*in, joystick_number(n)) : nullptr;
  // A null state reads as a centred axis, and in the button handlers as a released button.
  return j ? j->axis[axis] : 0;
}
// Without an operand the element means joystick 0.
double number_joystick_axis0(Engine& e) { return joystick_axis(e, 0); }
bool logic_joystick_button(Engine& e) {
  const int32_t b = own_item(e).param;
  const double n = run_number(e);
  InputState* in = input_of(e);
  const JoystickState* j = in ? joystick_read(*in, joystick_number(n)) : nullptr;
  return j && j->buttons[b];
}
bool logic_joystick_button0(Engine& e) { return joystick_button(e, 0); }

// ---- tables ----

constexpr Rule vk(int32_t id, int32_t code) { return Rule{.id = id, .form = Form::constant, .value = double(code)}; }

// Fills the table at compile time. The entries add up to 12 + 26 + 10 + 7 + 9 + 1 + 11 + 29 = 105;
// one more would index past the array and stop the build, while one fewer would leave an empty
// rule at the end. Change the size together with the entries.
constexpr std::array<Rule, 105> make_vk_rules() {
  std::array<Rule, 105> r{};
  size_t n = 0;
  for (int i = 0; i < 12; ++i) r[n++] = vk(134 + i, 112 + i);  // vk_f1 .. vk_f12
  for (int i = 0; i < 26; ++i) r[n++] = vk(146 + i, 65 + i);   // vk_a .. vk_z
  for (int i = 0; i < 10; ++i) r[n++] = vk(172 + i, 96 + i);   // vk_num0 .. vk_num9
  r[n++] = vk(182, 110);
  r[n++] = vk(183, 107);
  r[n++] = vk(184, 109);
  r[n++] = vk(185, 106);
  r[n++] = vk(186, 111);
  // 173 is the code remap_key gives to keypad Enter, so the two must stay in step.
  r[n++] = vk(187, 173);
  r[n++] = vk(188, 144);
  // The ids run 1 to 9 and then 0, but the codes start at 0. That is why id 189 maps to 49, id 197
  // to 57, and id 198 goes back to 48.
  for (int i = 0; i < 9; ++i) r[n++] = vk(189 + i, 49 + i);  // vk_1 .. vk_9
  r[n++] = vk(198, 48);
  // Listed by id, not by code: id 199 gets 192 and id 209 gets 191. Sorting the codes would
  // reassign the keys.
  constexpr int32_t oem[11] = {192, 189, 187, 220, 219, 221, 186, 222, 188, 190, 191};
  for (int i = 0; i < 11; ++i) r[n++] = vk(199 + i, oem[i]);  // vk_oem1 .. vk_oem11
  // Pairs of id and code for keys without a regular pattern. 349 stands for 0, the value of an
  // empty key buffer; 351 to 353 carry the right-hand codes 161, 163 and 165 from remap_key.
  constexpr int32_t rest[][2] = {{210, 27},  {211, 9},   {212, 20},  {213, 91},  {214, 8},   {215, 13},
                                 {216, 93},  {217, 37},  {218, 39},  {219, 38},  {220, 40},  {221, 45},
                                 {222, 46},  {223, 36},  {224, 35},  {225, 33},  {226, 34},  {227, 42},
                                 {228, 145}, {229, 19},  {230, 16},  {231, 17},  {232, 18},  {233, 32},
                                 {349, 0},   {350, 92},  {351, 161}, {352, 163}, {353, 165}};
  for (const auto& p : rest) r[n++] = vk(p[0], p[1]);
  return r;
}

constexpr auto kVkRules = make_vk_rules();

// In the optional forms fn takes the joystick number as its operand and fn1 does without. The
// .extra value reaches the handler as the item's parameter and indexes axis[], so it must stay
// within 0 to 2.
const Rule kNumberRules[] = {
    {.id = 125, .form = Form::none, .fn = R(number_key_vkey)},
    {.id = 347, .form = Form::none, .fn = R(number_key_wait)},
    {.id = 237, .form = Form::none, .fn = R(number_mouse_x)},
    {.id = 238, .form = Form::none, .fn = R(number_mouse_y)},
    {.id = 585, .form = Form::optional, .fn = R(number_joystick_axis), .fn1 = R(number_joystick_axis0), .extra = 0},
    {.id = 586, .form = Form::optional, .fn = R(number_joystick_axis), .fn1 = R(number_joystick_axis0), .extra = 1},
    {.id = 587, .form = Form::optional, .fn = R(number_joystick_axis), .fn1 = R(number_joystick_axis0), .extra = 2},
};

// The parameters of a rectangle in squares: x and y must be given, while width and height fall
// back to 2000000, which in practice leaves the rectangle open to that side.
#define SQUARE_RECT(a, b, c, d) \
  {a, Category::number}, {b, Category::number}, {c, Category::number, 2000000}, {d, Category::number, 2000000}

// What .extra means depends on the handler: a Toggle value, a click flag's position or a button
// index from 0 to 3.
const Rule kLogicRules[] = {
    {.id = 124, .form = Form::optional, .fn = R(logic_key_test), .fn1 = R(logic_key_test_none)},
    {.id = 354, .form = Form::none, .fn = R(logic_toggle), .extra = int32_t(Toggle::num_lock)},
    {.id = 355, .form = Form::none, .fn = R(logic_toggle), .extra = int32_t(Toggle::caps_lock)},
    {.id = 356, .form = Form::none, .fn = R(logic_toggle), .extra = int32_t(Toggle::scroll_lock)},
    {.id = 357, .form = Form::none, .fn = R(logic_toggle), .extra = int32_t(Toggle::insert)},
    {.id = 235, .form = Form::none, .fn = R(logic_mouse_left)},
    {.id = 236, .form = Form::none, .fn = R(logic_mouse_right)},
    {.id = 358, .form = Form::none, .fn = R(logic_mouse_flag), .extra = 0},
    {.id = 359, .form = Form::none, .fn = R(logic_mouse_flag), .extra = 1},
    {.id = 360, .form = Form::none, .fn = R(logic_mouse_flag), .extra = 2},
    {.id = 361, .form = Form::none, .fn = R(logic_mouse_flag), .extra = 3},
    {.id = 362, .form = Form::params, .fn = R(logic_mouse_in), .params = {SQUARE_RECT(363, 364, 365, 366)},
     .param_count = 4},
    {.id = 588, .form = Form::optional, .fn = R(logic_joystick_button), .fn1 = R(logic_joystick_button0), .extra = 0},
    {.id = 589, .form = Form::optional, .fn = R(logic_joystick_button), .fn1 = R(logic_joystick_button0), .extra = 1},
    {.id = 590, .form = Form::optional, .fn = R(logic_joystick_button), .fn1 = R(logic_joystick_button0), .extra = 2},
    {.id = 591, .form = Form::optional, .fn = R(logic_joystick_button), .fn1 = R(logic_joystick_button0), .extra = 3},
};

const Rule kTextRules[] = {
    {.id = 126, .form = Form::none, .fn = R(text_char_get)},
    {.id = 348, .form = Form::none, .fn = R(text_char_wait)},
};

// Several ids also occur in other tables: 347 and 348 wait without giving a value here, and 354 to
// 357 set a toggle from their operand where kLogicRules reads it.
const Rule kCommandRules[] = {
    {.id = 347, .form = Form::none, .fn = R(exec_key_wait)},
    {.id = 348, .form = Form::none, .fn = R(exec_char_wait)},
    {.id = 639, .form = Form::none, .fn = R(exec_key_flush)},
    {.id = 354, .form = Form::unary, .fn = R(exec_toggle), .operand = Category::logic, .extra = int32_t(Toggle::num_lock)},
    {.id = 355, .form = Form::unary, .fn = R(exec_toggle), .operand = Category::logic, .extra = int32_t(Toggle::caps_lock)},
    {.id = 356, .form = Form::unary, .fn = R(exec_toggle), .operand = Category::logic,
     .extra = int32_t(Toggle::scroll_lock)},
    {.id = 357, .form = Form::unary, .fn = R(exec_toggle), .operand = Category::logic, .extra = int32_t(Toggle::insert)},
    {.id = 404, .form = Form::params, .fn = R(exec_mouse_pointer),
     .params = {{405, Category::picture}, SQUARE_RECT(406, 407, 408, 409)}, .param_count = 5},
};

// The category tells apart rules that share an id, such as 347 as a number and as a command, so a
// rule must stay in the table of its category.
const RuleSet kSets[] = {
    {Category::number, kVkRules},      {Category::number, kNumberRules}, {Category::logic, kLogicRules},
    {Category::text, kTextRules},      {Category::command, kCommandRules},
};

}  // namespace

// The span points to a static table, so it stays valid for the whole run.
std::span<const RuleSet> input_rules() { return kSets; }

}  // namespace velmo
