// Elements of painting on the board, colours and fonts.
#include "graphics/drawing_rules.hpp"

#include <climits>
#include <cmath>

#include "exec/run.hpp"
#include "graphics/drawing.hpp"
#include "graphics/font_cache.hpp"
#include "graphics/sprites.hpp"
#include "platform/text/text_rasteriser.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

// Default for the colour operand; 16777215 is 0xFFFFFF, all three 8-bit channels full.
constexpr double kWhite = 16777215;
constexpr double kWholeBoard = 2000000;

// Each call runs one operand, so callers must read in the order of their ParamList below.
int64_t pixels(Engine& e) { return square_to_pixels(run_number(e)); }
uint8_t pen_colour(Engine& e) { return colour_index(run_number(e)); }
// Halves round to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4. NaN
// fails both comparisons and, like any value outside the int32 range, yields INT32_MIN.
int64_t pen_width(Engine& e) {
  const double w = std::nearbyint(run_number(e));
  return w >= -2147483648.0 && w <= 2147483647.0 ? int64_t(w) : INT32_MIN;
}

// ---- painting ----

void exec_draw_point(Engine& e) {
  // Operands are read into locals, one declarator after another, because declarators run left to
  // right while the evaluation order of function arguments is unspecified. Reading them inside the
  // pen_dot call could swap x and y.
  const uint8_t c = pen_colour(e);
  const int64_t w = pen_width(e), x = pixels(e), y = pixels(e);
  // The canvas is fetched once all operands have run, just before it is drawn on.
  Canvas cv = layer_canvas(e);
  pen_dot(cv, x, y, w, c);
}
void exec_draw_line(Engine& e) {
  const uint8_t c = pen_colour(e);
  const int64_t w = pen_width(e), x1 = pixels(e), y1 = pixels(e), x2 = pixels(e), y2 = pixels(e);
  Canvas cv = layer_canvas(e);
  draw_line(cv, x1, y1, x2, y2, w, c);
}
void exec_draw_box(Engine& e) {
  const uint8_t c = pen_colour(e);
  const int64_t w = pen_width(e), x1 = pixels(e), y1 = pixels(e), x2 = pixels(e), y2 = pixels(e);
  Canvas cv = layer_canvas(e);
  draw_box(cv, x1, y1, x2, y2, w, c);
}
void exec_draw_fill_box(Engine& e) {
  const uint8_t c = pen_colour(e);
  const int64_t x1 = pixels(e), y1 = pixels(e), x2 = pixels(e), y2 = pixels(e);
  Canvas cv = layer_canvas(e);
  draw_fill_box(cv, x1, y1, x2, y2, c);
}
void exec_draw_flood(Engine& e) {
  const uint8_t c = pen_colour(e);
  const int64_t x = pixels(e), y = pixels(e);
  Canvas cv = layer_canvas(e);
  draw_flood(cv, x, y, c);
}
void exec_draw_circle(Engine& e) {
  const uint8_t c = pen_colour(e);
  // Thickness and radius go on as plain doubles, without the rounding of pen_width or the
  // conversion of pixels, so draw_circle receives any fraction.
  const double thickness = run_number(e);
  const int64_t x = pixels(e), y = pixels(e);
  const double r = run_number(e);
  Canvas cv = layer_canvas(e);
  draw_circle(cv, x, y, r, thickness, c);
}
void exec_draw_disc(Engine& e) {
  const uint8_t c = pen_colour(e);
  const int64_t x = pixels(e), y = pixels(e);
  const double r = run_number(e);
  Canvas cv = layer_canvas(e);
  draw_disc(cv, x, y, r, c);
}
void exec_draw_sphere(Engine& e) {
  const uint8_t c = pen_colour(e);
  const int64_t x = pixels(e), y = pixels(e);
  const double r = run_number(e);
  Canvas cv = layer_canvas(e);
  draw_sphere(cv, x, y, r, c);
}
void exec_draw_triangle(Engine& e) {
  const uint8_t c = pen_colour(e);
  int64_t p[6];
  // Fills x and y in turn for the three corners, in the order of kTriangle.
  for (int64_t& v : p) v = pixels(e);
  Canvas cv = layer_canvas(e);
  draw_triangle(cv, p[0], p[1], p[2], p[3], p[4], p[5], c);
}

// Reads thirteen operands in the order of kTextout, brings each number into a range that placement
// and font lookup can work with, then hands the request to textout.
void exec_textout(Engine& e) {
  Text text;
  run_text(e, text);
  TextoutRequest r;
  r.colour = pen_colour(e);
  r.x = pixels(e);
  r.y = pixels(e);
  r.angle = run_number(e);
  // text_placement casts products with the sine and cosine of this angle to integers, which is
  // undefined for NaN.
  if (!std::isfinite(r.angle)) r.angle = 0;
  // The height comes in squares of 32 pixels and its sign is dropped: 0.5 gives 16 and -1 gives
  // 32.
  const double h = std::trunc(std::fabs(run_number(e) * 32));
  // NaN fails both tests and becomes 0, and infinity becomes 32767. A 0, also from a height such
  // as 0.01 (0.32 cut to 0), then turns into 16.
  r.height = h >= 1 && h <= 32767 ? int32_t(h) : (h > 32767 ? 32767 : 0);
  if (r.height == 0) r.height = 16;
  // A factor of 0 makes font_spec_for choose width 0, the face's own width, so non-finite input
  // ends there too.
  r.width_factor = std::fabs(run_number(e));
  if (!std::isfinite(r.width_factor)) r.width_factor = 0;
  r.bold = run_logic(e);
  r.italic = run_logic(e);
  r.underline = run_logic(e);
  r.strikeout = run_logic(e);
  r.serif = run_logic(e);
  r.courier = run_logic(e);
  const int32_t n = text.line_count();
  for (int32_t k = 0; k < n; ++k) {
    // The named local keeps the line's text alive while its view is copied into the request.
    const Text line = text.line(k);
    r.lines.emplace_back(line.view());
  }
  // The result is dropped: when the text cannot be drawn the layer stays as it was and the program
  // goes on.
  textout(e, r);
}

// ---- colours ----

double number_color_shade(Engine& e) {
  const double c = run_number(e);
  const double b = run_number(e);
  return colour_shade(c, b);
}
double number_color_rgb(Engine& e) {
  const double r = run_number(e), g = run_number(e), b = run_number(e);
  return colour_rgb(r, g, b);
}
// Outside the board, or without a canvas, the answer is 0. The bounds are tested on the 64-bit
// values before the casts to size_t, where a negative coordinate would turn into a huge index.
double number_color_at(Engine& e) {
  const int64_t x = pixels(e), y = pixels(e);
  const Canvas c = layer_canvas(e);
  if (!c.pixels || x < 0 || y < 0 || x >= c.w || y >= c.h) return 0;
  return colour_number(c.pixels[size_t(y) * size_t(c.w) + size_t(x)]);
}

// The colour constant: the pixel at row 16, column 16 of the element's icon picture.
bool compile_color(Engine& e, int32_t element, const Rule&) {
  const Element& el = e.program.program.el[size_t(element)];
  // Used when the element has no icon or its index lies outside the picture list.
  double number = colour_number(212);
  if (el.icon >= 0 && el.icon < e.values.pictures.length()) {
    const uint8_t* px = picture_pixels(e.values.pictures.element(el.icon));
    // 528 is 16 * 32 + 16 in a picture 32 pixels wide.
    number = colour_number(px[528]);
  }
  // The pixel is read while compiling, so the running program sees only a fixed number.
  emit_number_constant(e, number);
  return true;
}

// Functions of a fixed number of Number operands: the first `count` children that
// compile as Numbers; fewer drop the function.
template <int Count, auto Fn>
bool compile_numbers(Engine& e, int32_t element, const Rule&) {
  // The routine goes out before its operands, the order in which it later reads them.
  emit(e, Fn);
  std::vector<int32_t> kids;
  operand_children(e, element, kids);
  int have = 0;
  for (int32_t k : kids) {
    if (have == Count) break;
    // A child that fails to compile as a Number is passed over, not counted: with Count 2 and the
    // children Number, other, Number, the first and third are used.
    if (compile(e, Category::number, k)) ++have;
  }
  return have == Count;
}

// ---- fonts ----

void text_font_name(Engine& e, Text& out) { out = text_from_utf8(e.fonts.user_font); }
// Sets the family that font_spec_for uses when serif and fixed are both asked for. A blank name
// leaves the current one in place. Cached fonts keep the name they were made with, so same_key
// tells old and new apart.
void exec_font_name(Engine& e) {
  Text t;
  run_text(e, t);
  t.trim_left();
  t.trim_right();
  if (!t.empty()) e.fonts.user_font = bytes_to_utf8(t.view());
}
void text_font_list(Engine& e, Text& out) {
  FontCache& c = e.fonts;
  // A flag instead of a test for an empty list, so that a system reporting no families is not
  // asked again. Families installed after the first call do not appear.
  if (!c.families_listed) {
    const TextRasteriser tr = text_rasteriser();
    c.families = tr.ops->families(tr.self);
    c.families_listed = true;
  }
  // Every name is followed by a line break, the last one too.
  std::string all;
  for (const std::string& f : c.families) all += f + "\r\n";
  out = text_from_utf8(all);
}

// ---- compilation of the long parameter lists ----

struct ParamList {
  CommandRoutine fn;
  RuleParam params[14];
  // How many entries of params are in use; it must match the initialiser, since the rest are
  // zeroed and would otherwise be compiled as operands.
  int count;
};

// One function is instantiated per list, which lets a plain function pointer in the rule table
// carry its parameters. The list must have static storage to serve as a template argument.
template <const ParamList& L>
bool compile_params(Engine& e, int32_t element, const Rule&) {
  // Routine first, then one operand per parameter in list order. Each parameter brings its own
  // default along.
  emit(e, L.fn);
  for (int k = 0; k < L.count; ++k)
    parameter_operand(e, element, 20000 + L.params[k].id, L.params[k].category, L.params[k].def);
  return true;
}

constexpr RuleParam kColour = {303, Category::number, kWhite};
constexpr RuleParam kWidth = {304, Category::number, 1};
constexpr RuleParam N(int32_t id, double def = 0) { return {id, Category::number, def}; }
constexpr RuleParam L(int32_t id) { return {id, Category::logic, 0}; }

// The order here is the order in which exec_draw_point reads: colour, width, x, y. Changing one
// side alone feeds values to the wrong variables, and the same holds for every list below.
constexpr ParamList kPoint = {exec_draw_point, {kColour, kWidth, N(306), N(307)}, 4};
constexpr ParamList kLine = {exec_draw_line, {kColour, kWidth, N(309), N(310), N(311, 1), N(312, 1)}, 6};
constexpr ParamList kBox = {exec_draw_box, {kColour, kWidth, N(314), N(315), N(316, 1), N(317, 1)}, 6};
// No width operand. The default corners, 0 and kWholeBoard, stretch the box over the board.
constexpr ParamList kFillBox = {
    exec_draw_fill_box, {kColour, N(319), N(320), N(321, kWholeBoard), N(322, kWholeBoard)}, 5};
constexpr ParamList kFlood = {exec_draw_flood, {kColour, N(324), N(325)}, 3};
constexpr ParamList kCircle = {exec_draw_circle, {kColour, kWidth, N(327, 1), N(328, 1), N(329, 1)}, 5};
constexpr ParamList kDisc = {exec_draw_disc, {kColour, N(331, 1), N(332, 1), N(333, 1)}, 4};
constexpr ParamList kSphere = {exec_draw_sphere, {kColour, N(342, 1), N(343, 1), N(344, 1)}, 4};
// Left out, the corners are (0, 0), (1, 0) and (0, 1), before conversion to pixels.
constexpr ParamList kTriangle = {
    exec_draw_triangle, {kColour, N(335), N(336), N(337, 1), N(338), N(339), N(340, 1)}, 7};
// List order counts, not id order: 379, the text, is read first. After the colour come x, y,
// angle, height and width factor, then six flags, 13 in all. The default height 0 becomes 16
// pixels. The default width factor 0 means the face's own width, and so misses the special line
// steps that text_placement keeps for factor 1.
constexpr ParamList kTextout = {exec_textout,
                                {{379, Category::text}, kColour, N(368), N(369), N(370), N(371), N(372), L(373),
                                 L(374), L(375), L(376), L(377), L(378)},
                                13};

// The span points into the list itself, which must therefore outlive the rule.
constexpr std::span<const RuleParam> params_of(const ParamList& l) { return {l.params, size_t(l.count)}; }

// Each drawing rule names its list twice, for compiling and for describing its parts; both must be
// the same list.
const Rule kCommandRules[] = {
    {.id = 305, .form = Form::custom, .custom = compile_params<kPoint>, .parts = params_of(kPoint)},
    {.id = 308, .form = Form::custom, .custom = compile_params<kLine>, .parts = params_of(kLine)},
    {.id = 313, .form = Form::custom, .custom = compile_params<kBox>, .parts = params_of(kBox)},
    {.id = 318, .form = Form::custom, .custom = compile_params<kFillBox>, .parts = params_of(kFillBox)},
    {.id = 323, .form = Form::custom, .custom = compile_params<kFlood>, .parts = params_of(kFlood)},
    {.id = 326, .form = Form::custom, .custom = compile_params<kCircle>, .parts = params_of(kCircle)},
    {.id = 330, .form = Form::custom, .custom = compile_params<kDisc>, .parts = params_of(kDisc)},
    {.id = 341, .form = Form::custom, .custom = compile_params<kSphere>, .parts = params_of(kSphere)},
    {.id = 334, .form = Form::custom, .custom = compile_params<kTriangle>, .parts = params_of(kTriangle)},
    {.id = 367, .form = Form::custom, .custom = compile_params<kTextout>, .parts = params_of(kTextout)},
    {.id = 744, .form = Form::unary, .fn = R(exec_font_name), .operand = Category::text},
};

const Rule kNumberRules[] = {
    {.id = 301, .form = Form::custom, .custom = compile_color},
    {.id = 345, .form = Form::params, .fn = R(number_color_shade),
     .params = {kColour, {346, Category::number, 1.0}}, .param_count = 2},
    {.id = 417, .form = Form::custom, .custom = compile_numbers<3, number_color_rgb>},
    {.id = 421, .form = Form::custom, .custom = compile_numbers<2, number_color_at>},
};

// Id 744 is also a command above; the category of the rule set tells reading the font name from
// setting it.
const Rule kTextRules[] = {
    {.id = 744, .form = Form::none, .fn = R(text_font_name)},
    {.id = 745, .form = Form::none, .fn = R(text_font_list)},
};

const RuleSet kSets[] = {
    {Category::command, kCommandRules},
    {Category::number, kNumberRules},
    {Category::text, kTextRules},
};

}  // namespace

// The tables are static, so the span stays valid after the call.
std::span<const RuleSet> drawing_rules() { return kSets; }

}  // namespace velmo
