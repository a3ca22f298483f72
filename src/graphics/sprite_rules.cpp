// Elements of sprites: the properties of a sprite record (addressed like the sprite
// variable itself: global, list element, local or local list element), the two
// characters' commands, shifting all sprites and the sprite clip rectangle.
#include <climits>
#include <cmath>
#include <numbers>

#include "compiler/variables.hpp"
#include "exec/run.hpp"
#include "graphics/board.hpp"
#include "graphics/board_rules.hpp"
#include "graphics/sprites.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

constexpr int32_t kSpriteVariable = 49;
constexpr double kPi = std::numbers::pi;

// Rounds to the nearest integer, with halves going to the even neighbour in the default rounding
// mode: 2.5 gives 2 and 3.5 gives 4. The range test comes before the cast because converting an
// out-of-range double is undefined; 3e9 and NaN both fail it and give INT32_MIN.
int32_t whole(double v) {
  const double r = std::nearbyint(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}

// ---- properties of a record ----

enum Property : int { kX, kY, kDirection, kMoving, kVisible, kPhase, kStatus, kPropertyCount };

// Coordinates are those the sprite has now, not the ones it is heading for. The phase is asked of
// sprite_next_phase instead of being read from the record, and any property not listed falls
// through to the status.
double number_of(const Engine& e, int32_t i, int p) {
  const SpriteRecord& r = e.values.sprites.element(i);
  switch (p) {
    case kX: return r.current_x;
    case kY: return r.current_y;
    case kDirection: return r.angle;
    case kPhase: return sprite_next_phase(e, i);
    default: return r.status;
  }
}
// Moving is derived from the steps still to go, so it turns false when that count reaches 0. Every
// other property passed here is answered with the visible flag.
bool logic_of(const Engine& e, int32_t i, int p) {
  const SpriteRecord& r = e.values.sprites.element(i);
  return p == kMoving ? r.steps_left > 0 : r.visible;
}
// Setting one coordinate keeps the other one's target, not its current value. If a sprite on its
// way to (5, 5) is at (3, 3) and x is set to 8, the new position asked for is (8, 5), so the y
// part of the move is not lost.
void set_number(Engine& e, int32_t i, int p, double v) {
  const SpriteRecord& r = e.values.sprites.element(i);
  switch (p) {
    case kX: sprite_set_position(e, i, v, r.target_y); break;
    case kY: sprite_set_position(e, i, r.target_x, v); break;
    case kDirection: sprite_set_direction(e, i, v); break;
    case kPhase: sprite_request_phase(e, i, whole(v)); break;
    default: sprite_set_status(e, i, v); break;
  }
}

// Reads step a list element's list; writes take the record before the operand runs and
// step the list after it, as variable writes do.
template <int P, int F>
double get_number(Engine& e) {
  // P selects the property and F the address form. Both are template arguments, so the item only
  // has to carry the address itself.
  const ExecItem& it = own_item(e);
  return number_of(e, addressed_index(e, F, it.param, it.data, e.values.sprites.length(), true), P);
}
template <int P, int F>
bool get_logic(Engine& e) {
  const ExecItem& it = own_item(e);
  return logic_of(e, addressed_index(e, F, it.param, it.data, e.values.sprites.length(), true), P);
}
template <int P, int F>
void put_number(Engine& e) {
  // A copy, unlike in the getters: its data are needed again by step_address after the operand has
  // run.
  const ExecItem it = own_item(e);
  // The index is fixed here, so an operand that steps the same list cannot redirect the write to
  // another record.
  const int32_t i = addressed_index(e, F, it.param, it.data, e.values.sprites.length(), false);
  const double v = run_number(e);
  set_number(e, i, P, v);
  step_address(e, F, it.data);
}
template <int F>
void put_visible(Engine& e) {
  const ExecItem it = own_item(e);
  const int32_t i = addressed_index(e, F, it.param, it.data, e.values.sprites.length(), false);
  // Same order as in put_number: record first, then operand, then the write, and the list step
  // last.
  const bool on = run_logic(e);
  sprite_set_visible(e, i, on);
  step_address(e, F, it.data);
}

// Both arrays are indexed by the address form that variable_address reports. A slot left empty
// means that the property has no routine for that direction.
struct Forms {
  AnyRoutine get[4] = {};
  AnyRoutine put[4] = {};
};

template <int P>
Forms number_forms() {
  return {{R(get_number<P, 0>), R(get_number<P, 1>), R(get_number<P, 2>), R(get_number<P, 3>)},
          {R(put_number<P, 0>), R(put_number<P, 1>), R(put_number<P, 2>), R(put_number<P, 3>)}};
}
template <int P>
Forms logic_forms() {
  // The write slots start out empty and are filled for visibility alone. Moving stays without
  // them, and the command table accordingly has no rule that writes it.
  Forms f{{R(get_logic<P, 0>), R(get_logic<P, 1>), R(get_logic<P, 2>), R(get_logic<P, 3>)}, {}};
  if (P == kVisible)
    f = {{f.get[0], f.get[1], f.get[2], f.get[3]},
         {R(put_visible<0>), R(put_visible<1>), R(put_visible<2>), R(put_visible<3>)}};
  return f;
}

const Forms& forms_of(int p) {
  // The entries must stand in the order of the Property enum, because the property number is used
  // directly as the index. A new property needs its place in both.
  static const Forms table[kPropertyCount] = {number_forms<kX>(),      number_forms<kY>(),
                                              number_forms<kDirection>(), logic_forms<kMoving>(),
                                              logic_forms<kVisible>(), number_forms<kPhase>(),
                                              number_forms<kStatus>()};
  return table[p];
}

// The rule's extra names the property, and the resolved address picks one of its four routines.
// When the address cannot be resolved, it returns false before emitting anything.
bool compile_property_read(Engine& e, int32_t element, const Rule& rule) {
  VariableAddress a;
  if (!variable_address(e, element, kSpriteVariable, a)) return false;
  emit(e, forms_of(rule.extra).get[a.form], a.param, a.data);
  return true;
}

// Resolves the address as the read does, but hands the routine over together with the operand,
// which the put routine runs itself through run_number or run_logic.
bool compile_property_write(Engine& e, int32_t element, const Rule& rule) {
  VariableAddress a;
  if (!variable_address(e, element, kSpriteVariable, a)) return false;
  const Forms& f = forms_of(rule.extra);
  return emit_with_operand(e, element, rule.operand, f.put[a.form], a.param, a.data);
}

// ---- the characters (item parameter: 0 or 1) ----

int32_t character(Engine& e) { return own_item(e).param; }

void exec_step(Engine& e) {
  const int32_t c = character(e);
  // An earlier move must finish first, since the square in front is worked out from where the
  // character stands.
  wait_for_sprite(e, c);
  const auto front = character_front(e, c);
  // With no square in front the command ends without moving the character.
  if (!front) return;
  sprite_set_position(e, c, front->x, front->y);
  if (c == 0) wait_for_sprite(e, c);  // character 1 walks on while the program goes on
}

// Angles are in radians and grow to the left. The angle is read after the wait, and the sum is
// passed on without reduction: 3π/2 plus a left turn is handed over as 2π.
void turn(Engine& e, double by) {
  const int32_t c = character(e);
  wait_for_sprite(e, c);
  sprite_set_direction(e, c, e.values.sprites.element(c).angle + by);
}
void exec_turn_left(Engine& e) { turn(e, kPi / 2); }
void exec_turn_right(Engine& e) { turn(e, -kPi / 2); }
void exec_turn_back(Engine& e) { turn(e, kPi); }

void exec_character_visible(Engine& e) {
  const int32_t c = character(e);
  // The operand runs before the wait, so it sees the sprites as they are while the character may
  // still be moving.
  const bool on = run_logic(e);
  wait_for_sprite(e, c);
  sprite_set_visible(e, c, on);
}
bool logic_character_visible(Engine& e) { return e.values.sprites.element(character(e)).visible; }

void exec_character_dir(Engine& e) {
  const int32_t c = character(e);
  const double a = run_number(e);
  // As with visibility, the new angle is already computed when the wait begins, and it is applied
  // once the wait is over.
  wait_for_sprite(e, c);
  sprite_set_direction(e, c, a);
}
double number_character_dir(Engine& e) { return e.values.sprites.element(character(e)).angle; }

// Parameter: character + 2 for y.
void exec_character_pos(Engine& e) {
  // Bit 0 is the character and bit 1 the axis: parameter 3 means y of character 1, and parameter 0
  // means x of character 0.
  const int32_t p = own_item(e).param, c = p & 1;
  const double v = run_number(e);
  const SpriteRecord& r = e.values.sprites.element(c);
  // There is no wait here, unlike in the step and turn commands. The untouched coordinate is taken
  // from the target, so setting x and then y during a move combines into one destination.
  if (p & 2) sprite_set_position(e, c, r.target_x, v);
  else sprite_set_position(e, c, v, r.target_y);
}
// Gives the current coordinate, so a read during a move can differ from the value just set.
double number_character_pos(Engine& e) {
  const int32_t p = own_item(e).param;
  const SpriteRecord& r = e.values.sprites.element(p & 1);
  return p & 2 ? r.current_y : r.current_x;
}

// ---- all sprites ----

void exec_shift_x(Engine& e) { sprites_shift(e, run_number(e), 0); }
void exec_shift_y(Engine& e) { sprites_shift(e, 0, run_number(e)); }
void exec_clip(Engine& e) {
  // The edge is taken from the command's own item before the operand runs.
  const ClipEdge edge = ClipEdge(own_item(e).param);
  sprite_clip_set(e, edge, run_number(e));
}
double number_clip(Engine& e) { return sprite_clip_get(e, ClipEdge(own_item(e).param)); }

// ---- the tables ----

const Rule kNumberRules[] = {
    {.id = 250, .form = Form::custom, .custom = compile_property_read, .extra = kX},
    {.id = 251, .form = Form::custom, .custom = compile_property_read, .extra = kY},
    {.id = 252, .form = Form::custom, .custom = compile_property_read, .extra = kDirection},
    {.id = 636, .form = Form::custom, .custom = compile_property_read, .extra = kPhase},
    {.id = 637, .form = Form::custom, .custom = compile_property_read, .extra = kStatus},
    {.id = 77, .form = Form::none, .fn = R(number_character_dir), .extra = 0},
    {.id = 81, .form = Form::none, .fn = R(number_character_dir), .extra = 1},
    {.id = 78, .form = Form::none, .fn = R(number_character_pos), .extra = 0},
    {.id = 79, .form = Form::none, .fn = R(number_character_pos), .extra = 2},
    {.id = 82, .form = Form::none, .fn = R(number_character_pos), .extra = 1},
    {.id = 83, .form = Form::none, .fn = R(number_character_pos), .extra = 3},
    {.id = 572, .form = Form::none, .fn = R(number_clip), .extra = int32_t(ClipEdge::left)},
    {.id = 573, .form = Form::none, .fn = R(number_clip), .extra = int32_t(ClipEdge::bottom)},
    {.id = 574, .form = Form::none, .fn = R(number_clip), .extra = int32_t(ClipEdge::right)},
    {.id = 575, .form = Form::none, .fn = R(number_clip), .extra = int32_t(ClipEdge::top)},
};

// For custom rules extra is a Property; for the others it is the parameter that the routine reads
// from its item, here the character.
const Rule kLogicRules[] = {
    {.id = 253, .form = Form::custom, .custom = compile_property_read, .extra = kMoving},
    {.id = 254, .form = Form::custom, .custom = compile_property_read, .extra = kVisible},
    {.id = 72, .form = Form::none, .fn = R(logic_character_visible), .extra = 0},
    {.id = 74, .form = Form::none, .fn = R(logic_character_visible), .extra = 1},
};

// Ids repeat those of the value tables on purpose of pairing: 78 there reads x of character 0, and
// here sets it. Custom rules compile through their own function, while the others name the routine
// to run. The left, right and back turns share their routines between the characters, told apart
// by extra alone.
const Rule kCommandRules[] = {
    {.id = 250, .form = Form::custom, .operand = Category::number, .custom = compile_property_write, .extra = kX},
    {.id = 251, .form = Form::custom, .operand = Category::number, .custom = compile_property_write, .extra = kY},
    {.id = 252, .form = Form::custom, .operand = Category::number, .custom = compile_property_write,
     .extra = kDirection},
    {.id = 254, .form = Form::custom, .operand = Category::logic, .custom = compile_property_write,
     .extra = kVisible},
    {.id = 636, .form = Form::custom, .operand = Category::number, .custom = compile_property_write,
     .extra = kPhase},
    {.id = 637, .form = Form::custom, .operand = Category::number, .custom = compile_property_write,
     .extra = kStatus},
    {.id = 58, .form = Form::none, .fn = R(exec_step), .extra = 0},
    {.id = 68, .form = Form::none, .fn = R(exec_step), .extra = 1},
    {.id = 59, .form = Form::none, .fn = R(exec_turn_left), .extra = 0},
    {.id = 60, .form = Form::none, .fn = R(exec_turn_right), .extra = 0},
    {.id = 61, .form = Form::none, .fn = R(exec_turn_back), .extra = 0},
    {.id = 69, .form = Form::none, .fn = R(exec_turn_left), .extra = 1},
    {.id = 70, .form = Form::none, .fn = R(exec_turn_right), .extra = 1},
    {.id = 71, .form = Form::none, .fn = R(exec_turn_back), .extra = 1},
    {.id = 72, .form = Form::unary, .fn = R(exec_character_visible), .operand = Category::logic, .extra = 0},
    {.id = 74, .form = Form::unary, .fn = R(exec_character_visible), .operand = Category::logic, .extra = 1},
    {.id = 77, .form = Form::unary, .fn = R(exec_character_dir), .operand = Category::number, .extra = 0},
    {.id = 81, .form = Form::unary, .fn = R(exec_character_dir), .operand = Category::number, .extra = 1},
    {.id = 78, .form = Form::unary, .fn = R(exec_character_pos), .operand = Category::number, .extra = 0},
    {.id = 79, .form = Form::unary, .fn = R(exec_character_pos), .operand = Category::number, .extra = 2},
    {.id = 82, .form = Form::unary, .fn = R(exec_character_pos), .operand = Category::number, .extra = 1},
    {.id = 83, .form = Form::unary, .fn = R(exec_character_pos), .operand = Category::number, .extra = 3},
    {.id = 570, .form = Form::unary, .fn = R(exec_shift_x), .operand = Category::number},
    {.id = 571, .form = Form::unary, .fn = R(exec_shift_y), .operand = Category::number},
    {.id = 572, .form = Form::unary, .fn = R(exec_clip), .operand = Category::number,
     .extra = int32_t(ClipEdge::left)},
    {.id = 573, .form = Form::unary, .fn = R(exec_clip), .operand = Category::number,
     .extra = int32_t(ClipEdge::bottom)},
    {.id = 574, .form = Form::unary, .fn = R(exec_clip), .operand = Category::number,
     .extra = int32_t(ClipEdge::right)},
    {.id = 575, .form = Form::unary, .fn = R(exec_clip), .operand = Category::number,
     .extra = int32_t(ClipEdge::top)},
};

// The category separates equal ids, so a rule must go into the table of the kind it yields:
// number, logic value or command.
const RuleSet kSets[] = {
    {Category::number, kNumberRules},
    {Category::logic, kLogicRules},
    {Category::command, kCommandRules},
};

}  // namespace

// The span refers to the static table and copies nothing, so it stays valid while the program
// runs.
std::span<const RuleSet> sprite_rules() { return kSets; }

}  // namespace velmo
