// Elements of windows, controls and dialogs: one table line per element id. (font_name and
// font_list belong to the font cache of text output.)
#include "controls/controls_rules.hpp"

#include "controls/dialogs.hpp"
#include "controls/window_table.hpp"
#include "expr/conversions.hpp"
#include "graphics/media_run.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

// Gives the value the table line holds in `extra`. That lets one routine serve many ids: 596 and
// 597 both run exec_edge and differ only in this number.
int32_t item_param(Engine& e) { return own_item(e).param; }

// ---- items ----

double number_create(Engine& e) {
  const int32_t p = item_param(e);  // kind, with a label's alignment above
  // The low byte is the kind and the bits above it are the alignment. Id 685 holds kKindLabel | 1
  // << 8, so the kind comes out as kKindLabel and p >> 8 as 1. A kind therefore has to fit in
  // eight bits, or its upper part would be taken for an alignment.
  const int32_t kind = p & 0xFF;
  // Only create_control takes an alignment; for a window the upper bits are ignored. Either way
  // the returned number becomes the value of the expression.
  if (is_window_kind(kind)) return create_window(e, kind);
  return create_control(e, kind, p >> 8);
}

// Item numbers come out of expressions as doubles. The commands that take one convert it here, so
// select, delete, focus and esc all treat fractions alike.
int32_t item_number(double v) { return to_integer(v); }

void exec_window_select(Engine& e) { select_item(e, item_number(run_number(e))); }
// Reads the state without running an operand. Id 593 is thus a command that selects and a number
// that tells what is selected; 612 and 686 pair up the same way.
double number_window_select(Engine& e) { return e.controls.selected; }
void exec_window_delete(Engine& e) { delete_item(e, item_number(run_number(e))); }
void exec_window_focus(Engine& e) { focus_item(e, item_number(run_number(e))); }
double number_window_focus(Engine& e) { return e.controls.focus; }
void exec_window_esc(Engine& e) { set_esc_item(e, item_number(run_number(e))); }
double number_window_esc(Engine& e) { return e.controls.esc; }

// ---- edges: the rule's extra names the edge ----

void exec_edge(Engine& e) {
  // The edge is fetched before the operand is run, so it cannot depend on what evaluating the
  // operand does to the engine's state. exec_flag_set and text_file_dialog keep the same order.
  const Edge edge = Edge(item_param(e));
  set_edge(e, edge, run_number(e));
}
double number_edge(Engine& e) { return get_edge(e, Edge(item_param(e))); }

// ---- Logic properties: set with an operand, toggle without ----

void exec_flag_set(Engine& e) {
  const Flag f = Flag(item_param(e));
  set_flag(e, f, run_logic(e));
}
// Passes no value at all, which is different from passing false: std::nullopt asks set_flag for
// the opposite of the present state.
void exec_flag_toggle(Engine& e) { set_flag(e, Flag(item_param(e)), std::nullopt); }
bool logic_flag(Engine& e) { return get_flag(e, Flag(item_param(e))); }
bool logic_window_event(Engine& e) { return take_event(e); }
bool logic_mouse_over(Engine& e) { return pointer_over_item(e); }

// ---- texts ----

void exec_window_text(Engine& e) {
  // The operand is evaluated completely into a local text before the item changes. An operand that
  // reads the item's text through text_window_text therefore still gets the old text, so a program
  // can append to it.
  Text t;
  run_text(e, t);
  set_item_text(e, t);
}
void text_window_text(Engine& e, Text& out) { out = get_item_text(e); }

void exec_list_add(Engine& e) {
  Text t;
  // As in exec_window_text, the line is complete before the list is touched.
  run_text(e, t);
  list_add_line(e, t);
}
void exec_list_clear(Engine& e) { list_clear_lines(e); }

// ---- fonts and colours ----

void exec_font_height(Engine& e) { set_font_height(e, run_number(e)); }
double number_font_height(Engine& e) { return get_font_height(e); }
void exec_font_width(Engine& e) { set_font_width(e, run_number(e)); }
double number_font_width(Engine& e) { return get_font_width(e); }
void exec_font_angle(Engine& e) { set_font_angle(e, run_number(e)); }
double number_font_angle(Engine& e) { return get_font_angle(e); }
// Colours travel as plain numbers in both directions; nothing is converted or limited at this
// level, nor is it for the font sizes and the angle above.
void exec_window_color(Engine& e) { set_text_colour(e, run_number(e)); }
double number_window_color(Engine& e) { return get_text_colour(e); }
void exec_window_background(Engine& e) { set_background_colour(e, run_number(e)); }
double number_window_background(Engine& e) { return get_background_colour(e); }

// ---- images ----

void exec_window_icon(Engine& e) { set_item_icon(e, picture_operand(e)); }
void picture_window_icon(Engine& e, Picture& out) { out = get_item_icon(e); }
void exec_window_picture(Engine& e) { set_item_picture(e, background_operand(e)); }
void background_window_picture(Engine& e, Background& out) { out = get_item_picture(e); }

// ---- dialogs ----

double number_dialog_box(Engine& e) {
  // The calls take the operands in the order of .params in rule 517: caption (519), text (518),
  // icon (520), buttons (521), default button (522). Changing one order without the other would
  // put values into the wrong fields. The numbers stay doubles here; message_box_spec converts
  // them and brings them into range.
  MessageBoxRequest r;
  run_text(e, r.caption);
  run_text(e, r.text);
  r.icon = run_number(e);
  r.buttons = run_number(e);
  r.default_button = run_number(e);
  return run_message_box(e, r);
}
// The command form shows the same box and drops the answer, so both forms of id 517 share one way
// of reading operands.
void exec_dialog_box(Engine& e) { number_dialog_box(e); }

void text_dialog_text(Engine& e, Text& out) {
  Text caption, l1, l2, l3, initial;
  run_text(e, caption);
  run_text(e, l1);
  run_text(e, l2);
  run_text(e, l3);
  run_text(e, initial);
  out = run_input_dialog(e, caption, l1, l2, l3, initial);
}

void text_file_dialog(Engine& e, Text& out) {
  FileDialogRequest r;
  // Ids 715 and 716 share this routine and the same parameters. Their `extra` tells them apart: 0
  // opens, 1 saves.
  r.save = item_param(e) != 0;
  run_text(e, r.title);
  run_text(e, r.descriptions);
  run_text(e, r.patterns);
  run_text(e, r.name);
  out = run_file_dialog(e, r);
}

// Packs an alignment above the kind byte for number_create to take apart. The shift binds tighter
// than the or, so label(2) is kKindLabel | 512.
constexpr int32_t label(int32_t align) { return kKindLabel | align << 8; }

// EDGE makes the line that sets an edge and EDGE_FN the one that reads it. Both need the same id
// and the same Edge, or a program would read back another edge than it set.
#define EDGE(ID, EDGE_) {.id = ID, .form = Form::unary, .fn = R(exec_edge), .operand = Category::number, .extra = int32_t(Edge::EDGE_)}
#define EDGE_FN(ID, EDGE_) {.id = ID, .form = Form::none, .fn = R(number_edge), .extra = int32_t(Edge::EDGE_)}
// An optional operand needs two routines: fn is the one for a given value and fn1 the one for
// none. Both find the flag in the same `extra`.
#define FLAG(ID, FLAG_)                                                                                        \
  {.id = ID, .form = Form::optional, .fn = R(exec_flag_set), .fn1 = R(exec_flag_toggle), .operand = Category::logic, \
   .extra = int32_t(Flag::FLAG_)}
#define FLAG_FN(ID, FLAG_) {.id = ID, .form = Form::none, .fn = R(logic_flag), .extra = int32_t(Flag::FLAG_)}
// KIND goes into `extra` unchanged, which is why label() can hand over a kind with its alignment
// already packed in.
#define CREATE(ID, KIND) {.id = ID, .form = Form::none, .fn = R(number_create), .extra = KIND}

// An id may stand in several tables, and the category decides what it does: 600 sets a text here
// and reads it in kTextRules. A property that can be both set and read needs a line in each.
// Within one table the ids are distinct.
const Rule kCommandRules[] = {
    {.id = 593, .form = Form::unary, .fn = R(exec_window_select), .operand = Category::number},
    {.id = 594, .form = Form::unary, .fn = R(exec_window_delete), .operand = Category::number},
    {.id = 612, .form = Form::unary, .fn = R(exec_window_focus), .operand = Category::number},
    {.id = 686, .form = Form::unary, .fn = R(exec_window_esc), .operand = Category::number},
    EDGE(596, x), EDGE(597, y), EDGE(598, w), EDGE(599, h), EDGE(741, client_w), EDGE(742, client_h),
    {.id = 600, .form = Form::unary, .fn = R(exec_window_text), .operand = Category::text},
    FLAG(601, visible), FLAG(602, disabled), FLAG(611, checked), FLAG(628, indeterminate),
    FLAG(242, frame), FLAG(243, caption), FLAG(749, topmost),
    FLAG(620, bold), FLAG(703, italic), FLAG(704, underline), FLAG(705, strikeout), FLAG(706, serif),
    FLAG(621, fixed),
    {.id = 702, .form = Form::unary, .fn = R(exec_font_height), .operand = Category::number},
    {.id = 707, .form = Form::unary, .fn = R(exec_font_width), .operand = Category::number},
    {.id = 708, .form = Form::unary, .fn = R(exec_font_angle), .operand = Category::number},
    {.id = 710, .form = Form::unary, .fn = R(exec_window_color), .operand = Category::number},
    {.id = 711, .form = Form::unary, .fn = R(exec_window_background), .operand = Category::number},
    {.id = 630, .form = Form::unary, .fn = R(exec_window_icon), .operand = Category::picture},
    {.id = 700, .form = Form::unary, .fn = R(exec_window_picture), .operand = Category::background},
    {.id = 624, .form = Form::unary, .fn = R(exec_list_add), .operand = Category::text},
    {.id = 625, .form = Form::none, .fn = R(exec_list_clear)},
    {.id = 517, .form = Form::params, .fn = R(exec_dialog_box),
     .params = {{519, Category::text}, {518, Category::text}, {520, Category::number, 0},
                {521, Category::number, 0}, {522, Category::number, 1}},
     .param_count = 5},
};

// Creating an item yields a number, so the CREATE lines stand only in this table. The parameters
// of 517 repeat those in kCommandRules and must stay equal to them, because both forms end in
// number_dialog_box.
const Rule kNumberRules[] = {
    {.id = 593, .form = Form::none, .fn = R(number_window_select)},
    {.id = 612, .form = Form::none, .fn = R(number_window_focus)},
    {.id = 686, .form = Form::none, .fn = R(number_window_esc)},
    CREATE(595, kKindWindow), CREATE(629, kKindWindowNoClose), CREATE(603, kKindButton),
    CREATE(613, kKindDefaultButton), CREATE(614, kKindIconButton), CREATE(605, kKindCheckBox),
    CREATE(627, kKindCheckBox3), CREATE(607, kKindRadio), CREATE(622, kKindRadioGroup),
    CREATE(615, kKindGroupBox), CREATE(606, kKindEdit), CREATE(609, kKindMemo), CREATE(701, kKindRichEdit),
    CREATE(616, kKindListBox), CREATE(626, kKindComboSimple), CREATE(618, kKindComboList),
    CREATE(619, kKindComboEdit), CREATE(617, label(0)), CREATE(685, label(1)), CREATE(709, label(2)),
    CREATE(631, kKindIcon), CREATE(699, kKindPicture),
    EDGE_FN(596, x), EDGE_FN(597, y), EDGE_FN(598, w), EDGE_FN(599, h), EDGE_FN(741, client_w),
    EDGE_FN(742, client_h),
    {.id = 702, .form = Form::none, .fn = R(number_font_height)},
    {.id = 707, .form = Form::none, .fn = R(number_font_width)},
    {.id = 708, .form = Form::none, .fn = R(number_font_angle)},
    {.id = 710, .form = Form::none, .fn = R(number_window_color)},
    {.id = 711, .form = Form::none, .fn = R(number_window_background)},
    {.id = 517, .form = Form::params, .fn = R(number_dialog_box),
     .params = {{519, Category::text}, {518, Category::text}, {520, Category::number, 0},
                {521, Category::number, 0}, {522, Category::number, 1}},
     .param_count = 5},
};

// Each FLAG line of kCommandRules has its FLAG_FN partner here. 604 and 740 can only be asked, so
// they have no command.
const Rule kLogicRules[] = {
    FLAG_FN(601, visible), FLAG_FN(602, disabled), FLAG_FN(611, checked), FLAG_FN(628, indeterminate),
    FLAG_FN(242, frame), FLAG_FN(243, caption), FLAG_FN(749, topmost),
    FLAG_FN(620, bold), FLAG_FN(703, italic), FLAG_FN(704, underline), FLAG_FN(705, strikeout),
    FLAG_FN(706, serif), FLAG_FN(621, fixed),
    {.id = 604, .form = Form::none, .fn = R(logic_window_event)},
    {.id = 740, .form = Form::none, .fn = R(logic_mouse_over)},
};

// In 715 and 716 the parameter ids do not ascend (519, 721, 719, 720), because they follow the
// order in which text_file_dialog runs them: title, descriptions, patterns, name.
const Rule kTextRules[] = {
    {.id = 600, .form = Form::none, .fn = R(text_window_text)},
    {.id = 524, .form = Form::params, .fn = R(text_dialog_text),
     .params = {{519, Category::text}, {525, Category::text}, {526, Category::text}, {527, Category::text},
                {528, Category::text}},
     .param_count = 5},
    {.id = 715, .form = Form::params, .fn = R(text_file_dialog),
     .params = {{519, Category::text}, {721, Category::text}, {719, Category::text}, {720, Category::text}},
     .param_count = 4, .extra = 0},
    {.id = 716, .form = Form::params, .fn = R(text_file_dialog),
     .params = {{519, Category::text}, {721, Category::text}, {719, Category::text}, {720, Category::text}},
     .param_count = 4, .extra = 1},
};

const Rule kPictureRules[] = {
    {.id = 630, .form = Form::none, .fn = R(picture_window_icon)},
};
const Rule kBackgroundRules[] = {
    {.id = 700, .form = Form::none, .fn = R(background_window_picture)},
};

// Pairs each table with its category. The pairing has to match the routines inside, since their
// signatures differ: a number routine returns a double, while a text routine fills an `out`
// argument.
const RuleSet kSets[] = {
    {Category::command, kCommandRules}, {Category::number, kNumberRules},
    {Category::logic, kLogicRules},     {Category::text, kTextRules},
    {Category::picture, kPictureRules}, {Category::background, kBackgroundRules},
};

}  // namespace

// The span points at constant tables with static storage, so it stays valid for the whole run and
// the caller owns nothing.
std::span<const RuleSet> controls_rules() { return kSets; }

}  // namespace velmo
