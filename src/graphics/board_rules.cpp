// Elements of pictures, backgrounds, maps and the board: the media categories' defaults,
// images from the layer and from maps, map functions, background_disp, screen_snapshot,
// the squares under and in front of the characters, and identity comparisons of media
// values.
#include "graphics/board_rules.hpp"

#include <climits>
#include <cmath>

#include "graphics/board.hpp"
#include "graphics/media_run.hpp"
#include "graphics/sprites.hpp"

namespace velmo {
namespace {

// Map positions and sizes: rounded (or truncated), the 32-bit rule outside the range.
int32_t whole(double v) {
  // The range test comes before the cast because converting an out-of-range double to int32_t is
  // undefined. NaN fails both comparisons and so also gives INT32_MIN. In the default rounding
  // mode ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  const double r = std::nearbyint(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}
// Used for the sizes of a new map, where the fraction is dropped: 0.9 becomes 0, a size below 1
// that makes map_new take the board map's, while whole would give 1. INT32_MIN from an unusable
// number falls under the same rule.
int32_t truncated(double v) {
  const double r = std::trunc(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}
// Each call runs one number operand, so the order of calls must be the order in which the operands
// were compiled.
int64_t pixels(Engine& e) { return square_to_pixels(run_number(e)); }

// ---- defaults and constants ----

void picture_empty(Engine&, Picture& out) { out.reset(); }
void background_empty(Engine&, Background& out) { out.reset(); }
// An omitted map operand means map 0, the board's own, whereas pictures and backgrounds default to
// an empty value.
void map_board(Engine& e, Map& out) { out = e.values.maps.element(0); }

// ---- pictures ----

void picture_layer(Engine& e, Picture& out) {
  // Separate declarators run from left to right, so x takes the first operand and y the second.
  // Calls written directly as arguments of picture_from_layer would have no fixed order.
  const int64_t x = pixels(e), y = pixels(e);
  out = picture_from_layer(e, x, y);
}

// The operands come in the order of kMapXY: the map, then x, then y. Positions here are whole
// squares, not pixels, hence whole rather than pixels.
void picture_map(Engine& e, Picture& out) {
  Map m = map_operand(e);
  const int32_t x = whole(run_number(e)), y = whole(run_number(e));
  out = picture_from_map(m, x, y);
}

// The square under (item parameter 0, 1) or in front of (2, 3) character 0 or 1.
std::optional<SquarePos> character_target(const Engine& e, int32_t which) {
  // Values 2 and 3 are shifted down by 2 to get the character: 3 gives the square in front of
  // character 1, 1 the square under it.
  return which >= 2 ? character_front(e, which - 2) : character_square(e, which);
}

// A character off the board yields an empty picture, so reading never fails.
void picture_character(Engine& e, Picture& out) {
  const auto at = character_target(e, own_item(e).param);
  out = at ? board_picture(e, at->x, at->y) : Picture();
}

// The item parameter is taken before the operand runs, an order kept by the other routines here
// that have both.
void exec_picture_character(Engine& e) {
  const int32_t which = own_item(e).param;
  Picture p = picture_operand(e);
  // An empty picture leaves the square as it is; this command cannot clear a square.
  if (p.is_empty_object()) return;
  // Looked up after the operand has run, so the position is the one the character has at that
  // point.
  const auto at = character_target(e, which);
  // Storing the object that is already there would change nothing, so this returns before the wait
  // and without marking the square dirty.
  if (!at || board_picture(e, at->x, at->y).same_object(p)) return;
  // The low bit is the character for both kinds of target: 0 and 2 give sprite 0, 1 and 3 give
  // sprite 1. The square was settled above, so the wait does not alter which one is changed.
  wait_for_sprite(e, which & 1);
  set_board_picture(e, *at, p);
}

// ---- backgrounds ----

void background_layer(Engine& e, Background& out) {
  // Read in the order of the parameters of rule 395. An omitted width or height arrives as
  // kWholeBlock and is cut down by the clipping in background_from_layer.
  const int64_t x = pixels(e), y = pixels(e), w = pixels(e), h = pixels(e);
  out = background_from_layer(e, x, y, w, h);
}
void background_map(Engine& e, Background& out) { out = background_from_map(map_operand(e)); }
void background_picture(Engine& e, Background& out) { out = background_from_picture(picture_operand(e)); }
// Pixels back to squares, the unit programs use. The division is in floating point, so an image 48
// pixels wide reports 1.5.
double number_background_width(Engine& e) { return background_width(background_operand(e)) / 32.0; }
double number_background_height(Engine& e) { return background_height(background_operand(e)) / 32.0; }

// The seven operands must be read in exactly the order of kBackgroundDisp; a change to one needs
// the same change in the other.
void exec_background_disp(Engine& e) {
  Background b = background_operand(e);
  const int64_t x = pixels(e), y = pixels(e), bx = pixels(e), by = pixels(e), bw = pixels(e), bh = pixels(e);
  display_background(e, b, x, y, bx, by, bw, bh);
}

void exec_screen_snapshot(Engine& e) { screen_snapshot(e); }

// ---- maps ----

void map_new_routine(Engine& e, Map& out) {
  const int32_t w = truncated(run_number(e)), h = truncated(run_number(e));
  out = map_new(e, w, h);
}

// Reads in the order of kMapCopy: target and its position, then source, its corner and the block
// size. The default size of 2000000 fits in 32 bits, so whole passes it on unchanged.
void map_copy_routine(Engine& e, Map& out) {
  Map target = map_operand(e);
  const int32_t x = whole(run_number(e)), y = whole(run_number(e));
  Map source = map_operand(e);
  const int32_t sx = whole(run_number(e)), sy = whole(run_number(e));
  const int32_t w = whole(run_number(e)), h = whole(run_number(e));
  out = map_copy(target, x, y, source, sx, sy, w, h);
}

double number_map_width(Engine& e) { return map_operand(e)->width; }
double number_map_height(Engine& e) { return map_operand(e)->height; }
// This and number_board_height are the fn1 variants of rules 549 and 550: they read no operand and
// report map 0.
double number_board_width(Engine& e) { return e.values.maps.element(0)->width; }
double number_board_height(Engine& e) { return e.values.maps.element(0)->height; }

// The square value of (map, x, y) operands, or none outside the map.
std::optional<uint32_t> square_value_operands(Engine& e) {
  Map m = map_operand(e);
  const int32_t x = whole(run_number(e)), y = whole(run_number(e));
  // A null pointer means the position lies outside the map. The value is copied out below while m
  // still holds the map, so no pointer into it leaves this function.
  const MapSquare* s = map_square(m, x, y);
  if (!s) return std::nullopt;
  return s->value;
}

// Outside the map the result is 0, which a program cannot tell from a field that holds 0.
double number_map_field(Engine& e) {
  const int field = own_item(e).param;
  const auto v = square_value_operands(e);
  return v ? square_field(*v, field) : 0;
}
bool logic_map_flag(Engine& e) {
  const int flag = own_item(e).param;
  const auto v = square_value_operands(e);
  return v && square_flag(*v, flag);
}

// ---- the characters' square values (parameter: character + 2 * field or flag) ----

double number_character_field(Engine& e) {
  // The parameter packs two things: 5 is 1 + 2 * 2, so the low bit picks character 1 and the shift
  // gives field 2.
  const int32_t p = own_item(e).param;
  const auto at = character_square(e, p & 1);
  return at ? square_field(board_value(e, *at), p >> 1) : 0;
}
void exec_character_field(Engine& e) {
  const int32_t p = own_item(e).param;
  // The operand is run even if the character turns out to be off the board; only the store is
  // skipped then.
  const int32_t n = whole(run_number(e));
  // Fields and flags share one 32-bit square value, so the current value is read, one field
  // replaced in it and the result written back.
  if (const auto at = character_square(e, p & 1)) set_board_value(e, *at, with_square_field(board_value(e, *at), p >> 1, n));
}
bool logic_character_flag(Engine& e) {
  const int32_t p = own_item(e).param;
  const auto at = character_square(e, p & 1);
  return at && square_flag(board_value(e, *at), p >> 1);
}
void exec_character_flag(Engine& e) {
  const int32_t p = own_item(e).param;
  // As with the fields, the operand runs before the square is looked up, and its result is dropped
  // when there is no square.
  const bool on = run_logic(e);
  if (const auto at = character_square(e, p & 1)) set_board_value(e, *at, with_square_flag(board_value(e, *at), p >> 1, on));
}

// ---- identity of media values ----

template <class V, void (*Run)(Engine&, V&), auto Same>
bool same_objects(Engine& e) {
  // The count of values after the first: 2 means three values are compared. With 0 the loop does
  // not run and the result is true.
  int32_t left = own_item(e).param;
  V first;
  Run(e, first);
  while (left > 0) {
    // Lowered before the comparison, so that below it counts the operands still unread after this
    // one.
    --left;
    V next;
    Run(e, next);
    // Comparing with the first value is enough, since identity with one object makes them
    // identical to each other.
    if (!Same(first, next)) {
      // Ends the list early on a mismatch. With four values and the second one different, left is
      // 2 and the two unread operands must be skipped; after the last operand there is nothing to
      // skip.
      if (left > 0) skip_here(e);
      return false;
    }
  }
  return true;
}
template <class V, void (*Run)(Engine&, V&)>
bool is_empty_value(Engine& e) {
  // The test for a list with a single value: instead of comparing, it asks whether that value is
  // the empty object.
  V v;
  Run(e, v);
  return v.is_empty_object();
}
// Tests for the same object, not equal contents: two separately made maps with identical squares
// are different here.
template <class V>
bool same_ref(const V& a, const V& b) {
  return a.same_object(b);
}

// Sprite values compare their sprite data objects; the default sprite is the empty one.
bool equ_pic(Engine& e) { return same_objects<Picture, run_picture, same_ref<Picture>>(e); }
bool equ_pic1(Engine& e) { return is_empty_value<Picture, run_picture>(e); }
bool map_equal(Engine& e) { return same_objects<Map, run_map, same_ref<Map>>(e); }
bool map_equal1(Engine& e) { return is_empty_value<Map, run_map>(e); }
bool background_equal(Engine& e) { return same_objects<Background, run_background, same_ref<Background>>(e); }
bool background_equal1(Engine& e) { return is_empty_value<Background, run_background>(e); }
bool sprite_equal(Engine& e) { return same_objects<Sprite, run_sprite, same_ref<Sprite>>(e); }
bool sprite_equal1(Engine& e) { return is_empty_value<Sprite, run_sprite>(e); }

// ---- compilation of the long parameter lists ----

struct ParamList {
  AnyRoutine fn;
  // Eight slots, which map_copy fills completely; a longer list needs a larger array.
  RuleParam params[8];
  // Must match the number of entries given, because compile_param_list goes by this count and not
  // by what is filled in.
  int count;
};

// Emits the routine first and its operands after it in list order, which is why the routines read
// them in that same order.
bool compile_param_list(Engine& e, int32_t element, const ParamList& l) {
  emit(e, l.fn);
  // The parameter is passed on under its id plus 20000, so 553 becomes 20553, along with its
  // category and default.
  for (int k = 0; k < l.count; ++k) parameter_operand(e, element, 20000 + l.params[k].id, l.params[k].category, l.params[k].def);
  return true;
}

// In squares, a default for block sizes that relies on later clipping. At 32 pixels a square it
// comes to 64000000 pixels.
constexpr double kWholeBlock = 2000000;

const ParamList kMapCopy = {R(map_copy_routine),
                            {{553, Category::map},
                             {551, Category::number},
                             {552, Category::number},
                             {564, Category::map},
                             {565, Category::number},
                             {566, Category::number},
                             {567, Category::number, kWholeBlock},
                             {568, Category::number, kWholeBlock}},
                            8};
// Ids 391 to 394 are the same block parameters that rule 395 uses, with the same defaults for
// width and height.
const ParamList kBackgroundDisp = {R(exec_background_disp),
                                   {{388, Category::background},
                                    {389, Category::number},
                                    {390, Category::number},
                                    {391, Category::number},
                                    {392, Category::number},
                                    {393, Category::number, kWholeBlock},
                                    {394, Category::number, kWholeBlock}},
                                   7};

// The Rule argument is not needed, since the parameter list is fixed in kMapCopy.
bool compile_map_copy(Engine& e, int32_t element, const Rule&) { return compile_param_list(e, element, kMapCopy); }
bool compile_background_disp(Engine& e, int32_t element, const Rule&) {
  return compile_param_list(e, element, kBackgroundDisp);
}

// ---- the tables ----

constexpr RuleParam kMapXY[3] = {{553, Category::map}, {551, Category::number}, {552, Category::number}};

// Has to stand between .fn and .extra where it is used, because designated initialisers must
// follow the order in which the members are declared.
#define MAP_XY_PARAMS .params = {kMapXY[0], kMapXY[1], kMapXY[2]}, .param_count = 3

// The entry with id -1 serves an omitted picture. The .extra values 0 to 3 at the end are the
// targets character_target decodes: under character 0 and 1, then in front of 0 and 1.
const Rule kPictureRules[] = {
    {.id = -1, .form = Form::none, .fn = R(picture_empty)},
    {.id = 249, .form = Form::none, .fn = R(picture_empty)},
    {.id = 396, .form = Form::params, .fn = R(picture_layer),
     .params = {{391, Category::number}, {392, Category::number}}, .param_count = 2},
    {.id = 554, .form = Form::params, .fn = R(picture_map), MAP_XY_PARAMS},
    {.id = 385, .form = Form::none, .fn = R(picture_character), .extra = 0},
    {.id = 386, .form = Form::none, .fn = R(picture_character), .extra = 1},
    {.id = 76, .form = Form::none, .fn = R(picture_character), .extra = 2},
    {.id = 80, .form = Form::none, .fn = R(picture_character), .extra = 3},
};

const Rule kBackgroundRules[] = {
    {.id = -1, .form = Form::none, .fn = R(background_empty)},
    {.id = 395, .form = Form::params, .fn = R(background_layer),
     .params = {{391, Category::number}, {392, Category::number}, {393, Category::number, kWholeBlock},
                {394, Category::number, kWholeBlock}},
     .param_count = 4},
    {.id = 730, .form = Form::unary, .fn = R(background_map), .operand = Category::map},
    {.id = 731, .form = Form::unary, .fn = R(background_picture), .operand = Category::picture},
};

// Rule 563 takes its .parts from the same kMapCopy that its compile function uses, so the two
// cannot drift apart. kMapCopy must stay defined above this table, as its count is read while the
// table is initialised.
const Rule kMapRules[] = {
    {.id = -1, .form = Form::none, .fn = R(map_board)},
    {.id = 746, .form = Form::params, .fn = R(map_new_routine),
     .params = {{747, Category::number}, {748, Category::number}}, .param_count = 2},
    {.id = 563, .form = Form::custom, .custom = compile_map_copy, .parts = {kMapCopy.params, size_t(kMapCopy.count)}},
};

// .extra has two meanings here: for 555 to 557 it is the field number alone, for 260 to 265 it is
// character + 2 * field.
const Rule kNumberRules[] = {
    {.id = 549, .form = Form::optional, .fn = R(number_map_width), .fn1 = R(number_board_width),
     .operand = Category::map},
    {.id = 550, .form = Form::optional, .fn = R(number_map_height), .fn1 = R(number_board_height),
     .operand = Category::map},
    {.id = 555, .form = Form::params, .fn = R(number_map_field), MAP_XY_PARAMS, .extra = 0},
    {.id = 556, .form = Form::params, .fn = R(number_map_field), MAP_XY_PARAMS, .extra = 1},
    {.id = 557, .form = Form::params, .fn = R(number_map_field), MAP_XY_PARAMS, .extra = 2},
    {.id = 687, .form = Form::unary, .fn = R(number_background_width), .operand = Category::background},
    {.id = 688, .form = Form::unary, .fn = R(number_background_height), .operand = Category::background},
    {.id = 260, .form = Form::none, .fn = R(number_character_field), .extra = 0},
    {.id = 261, .form = Form::none, .fn = R(number_character_field), .extra = 1},
    {.id = 262, .form = Form::none, .fn = R(number_character_field), .extra = 2},
    {.id = 263, .form = Form::none, .fn = R(number_character_field), .extra = 3},
    {.id = 264, .form = Form::none, .fn = R(number_character_field), .extra = 4},
    {.id = 265, .form = Form::none, .fn = R(number_character_field), .extra = 5},
};

// One list for both directions, so that reading and setting a flag agree on its number. Id 273 has
// .extra 7, that is 1 + 2 * 3: flag 3 of character 1.
#define FLAG_RULES(form_, fn_)                                                            \
  {.id = 266, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 0},      \
      {.id = 267, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 1},  \
      {.id = 268, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 2},  \
      {.id = 269, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 3},  \
      {.id = 270, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 4},  \
      {.id = 271, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 5},  \
      {.id = 272, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 6},  \
      {.id = 273, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 7},  \
      {.id = 274, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 8},  \
      {.id = 275, .form = form_, .fn = R(fn_), .operand = Category::logic, .extra = 9}

// For 558 to 562 .extra is the plain flag number, without a character in the low bit. In the
// operator lists fn compares several values and fn1 tests a single one for being empty.
const Rule kLogicRules[] = {
    {.id = 558, .form = Form::params, .fn = R(logic_map_flag), MAP_XY_PARAMS, .extra = 0},
    {.id = 559, .form = Form::params, .fn = R(logic_map_flag), MAP_XY_PARAMS, .extra = 1},
    {.id = 560, .form = Form::params, .fn = R(logic_map_flag), MAP_XY_PARAMS, .extra = 2},
    {.id = 561, .form = Form::params, .fn = R(logic_map_flag), MAP_XY_PARAMS, .extra = 3},
    {.id = 562, .form = Form::params, .fn = R(logic_map_flag), MAP_XY_PARAMS, .extra = 4},
    FLAG_RULES(Form::none, logic_character_flag),
    {.id = 240, .form = Form::operator_list, .fn = R(equ_pic), .fn1 = R(equ_pic1), .operand = Category::picture},
    {.id = 643, .form = Form::operator_list, .fn = R(map_equal), .fn1 = R(map_equal1), .operand = Category::map},
    {.id = 644, .form = Form::operator_list, .fn = R(background_equal), .fn1 = R(background_equal1),
     .operand = Category::background},
    {.id = 645, .form = Form::operator_list, .fn = R(sprite_equal), .fn1 = R(sprite_equal1),
     .operand = Category::sprite},
};

// Many ids recur from the tables above: as a picture, number or logic value 385, 260 or 266 reads
// the square, as a command it changes it. The category keeps them apart.
const Rule kCommandRules[] = {
    {.id = 387, .form = Form::custom, .custom = compile_background_disp,
     .parts = {kBackgroundDisp.params, size_t(kBackgroundDisp.count)}},
    {.id = 133, .form = Form::none, .fn = R(exec_screen_snapshot)},
    {.id = 385, .form = Form::unary, .fn = R(exec_picture_character), .operand = Category::picture, .extra = 0},
    {.id = 386, .form = Form::unary, .fn = R(exec_picture_character), .operand = Category::picture, .extra = 1},
    {.id = 76, .form = Form::unary, .fn = R(exec_picture_character), .operand = Category::picture, .extra = 2},
    {.id = 80, .form = Form::unary, .fn = R(exec_picture_character), .operand = Category::picture, .extra = 3},
    {.id = 260, .form = Form::unary, .fn = R(exec_character_field), .operand = Category::number, .extra = 0},
    {.id = 261, .form = Form::unary, .fn = R(exec_character_field), .operand = Category::number, .extra = 1},
    {.id = 262, .form = Form::unary, .fn = R(exec_character_field), .operand = Category::number, .extra = 2},
    {.id = 263, .form = Form::unary, .fn = R(exec_character_field), .operand = Category::number, .extra = 3},
    {.id = 264, .form = Form::unary, .fn = R(exec_character_field), .operand = Category::number, .extra = 4},
    {.id = 265, .form = Form::unary, .fn = R(exec_character_field), .operand = Category::number, .extra = 5},
    FLAG_RULES(Form::unary, exec_character_flag),
};

#undef FLAG_RULES
#undef MAP_XY_PARAMS

// A new table takes effect only once it is listed here under its category.
const RuleSet kSets[] = {
    {Category::picture, kPictureRules}, {Category::background, kBackgroundRules}, {Category::map, kMapRules},
    {Category::number, kNumberRules},   {Category::logic, kLogicRules},           {Category::command, kCommandRules},
};

}  // namespace

// The span views a static array, so it stays valid for the life of the program and the caller owns
// nothing.
std::span<const RuleSet> board_rules() { return kSets; }

}  // namespace velmo
