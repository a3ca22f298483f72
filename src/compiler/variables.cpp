#include "compiler/variables.hpp"

#include <cmath>

#include "compiler/fuse.hpp"
#include "exec/control.hpp"
#include "exec/direct_calls.hpp"
#include "exec/run.hpp"
#include "expr/text_functions.hpp"
#include "graphics/board.hpp"
#include "graphics/media_run.hpp"
#include "graphics/sprites.hpp"
#include "sound/music_run.hpp"
#include "sound/sound_run.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {


// ---- the value types: their typed list and routines ----

struct NumberType {
  using Value = double;
  static NumberList& list(Engine& e) { return e.values.numbers; }
  static double run(Engine& e) { return run_number(e); }
};
struct LogicType {
  using Value = uint8_t;
  static LogicList& list(Engine& e) { return e.values.logic; }
  static uint8_t run(Engine& e) { return run_logic(e) ? 1 : 0; }
};
struct TextType {
  using Value = Text;
  static TextList& list(Engine& e) { return e.values.texts; }
  static Text run(Engine& e) {
    Text t;
    run_text(e, t);
    return t;
  }
};

struct PictureType {
  using Value = Picture;
  static PictureList& list(Engine& e) { return e.values.pictures; }
  static Picture run(Engine& e) { return picture_operand(e); }
};
struct BackgroundType {
  using Value = Background;
  static BackgroundList& list(Engine& e) { return e.values.backgrounds; }
  static Background run(Engine& e) { return background_operand(e); }
};
// Storing into map 0 replaces the board.
struct MapType {
  using Value = Map;
  static MapList& list(Engine& e) { return e.values.maps; }
  static Map run(Engine& e) { return map_operand(e); }
  static void set(Engine& e, int32_t at, const Map& m) {
    if (!e.values.maps.slot(at)) return;
    e.values.maps.set(at, m);
    if (at == 0) board_map_assigned(e);
  }
};
// The Sprite list holds records; a variable's value is the record's Sprite, and storing
// one is the sprite assignment that keeps the figure's state consistent.
struct SpriteType {
  using Value = Sprite;
  static SpriteList& list(Engine& e) { return e.values.sprites; }
  static Sprite run(Engine& e) { return sprite_operand(e); }
  static Sprite get(Engine& e, int32_t i) { return e.values.sprites.element(i).sprite; }
  static void set(Engine& e, int32_t at, const Sprite& s) { sprite_assign(e, at, s); }
  static void push_copies(Engine& e, int32_t i, int32_t n) {
    SpriteRecord r = sprite_record_copy(e.values.sprites.element(i));
    for (int32_t k = 0; k < (n < 1 ? 1 : n); ++k) e.values.sprites.push(r);
  }
  static void push_value(Engine& e, const Sprite& s) {
    SpriteRecord r;
    r.sprite = s;
    e.values.sprites.push(std::move(r));
  }
  static void pop(Engine& e, int32_t n) { sprites_pop(e, n); }
};

struct MusicType {
  using Value = Music;
  static MusicList& list(Engine& e) { return e.values.music; }
  static Music run(Engine& e) { return music_operand(e); }
};
struct SoundType {
  using Value = Sound;
  static SoundList& list(Engine& e) { return e.values.sounds; }
  static Sound run(Engine& e) { return sound_operand(e); }
};

template <class T>
concept CustomGet = requires(Engine& e) { T::get(e, 0); };
template <class T>
concept CustomSet = requires(Engine& e, typename T::Value v) { T::set(e, 0, v); };
// Detected by push_copies alone, yet Access then also calls T::push_value and T::pop, so a type
// that supplies one of the three has to supply them all.
template <class T>
concept CustomPush = requires(Engine& e) { T::push_copies(e, 0, 1); };

// Position of a local list element: the list state counted from the end of the table.
inline ListState* local_state(Engine& e, int32_t ordinal) {
  // Ordinal 1 is the last state in the table, 2 the one before it.
  return e.values.states.slot(e.values.states.length() - ordinal);
}

// Run-time access to variables of one value type. Each routine takes its address from its own
// item: param is an index for a global and a distance from the end of the list for a local; data
// names the list state in the list forms. The custom hooks of T replace the plain list operations
// where storing or copying needs more than a copy of the value.
template <class T>
struct Access {
  using V = typename T::Value;

  static V get(Engine& e, int32_t i) {
    if constexpr (CustomGet<T>) return T::get(e, i);
    else return T::list(e).element(i);
  }
  static void put(Engine& e, int32_t at, const V& v) {
    if constexpr (CustomSet<T>) T::set(e, at, v);
    else T::list(e).set(at, v);
  }

  static V read_global(Engine& e) { return get(e, own_item(e).param); }
  static V read_global_list(Engine& e) {
    const ExecItem& it = own_item(e);
    // A missing state counts as offset 0, so the read falls back to the first element of the list.
    ListState* s = e.values.states.slot(it.data);
    int32_t i = s ? advance(*s) : 0;
    return get(e, it.param + i);
  }
  // With 10 values in the list and a param of 3 this reads element 7. The distance holds at any
  // recursion depth, because every call pushes its own set of locals on top.
  static V read_local(Engine& e) { return get(e, T::list(e).length() - own_item(e).param); }
  static V read_local_list(Engine& e) {
    const ExecItem& it = own_item(e);
    ListState* s = local_state(e, it.data);
    int32_t i = s ? advance(*s) : 0;
    return get(e, T::list(e).length() - it.param + i);
  }

  // Writes take the target position before the operand runs; a list is stepped from
  // its position as it stands after the operand.
  static void write_global(Engine& e) {
    // The item is read before the operand runs, since own_item depends on the exec pointer and the
    // operand moves it.
    int32_t at = own_item(e).param;
    V v = T::run(e);
    put(e, at, v);
  }
  static void write_global_list(Engine& e) {
    const ExecItem& it = own_item(e);
    int32_t list = it.data, base = it.param;
    ListState* s = e.values.states.slot(list);
    int32_t at = base + (s ? s->index : 0);
    V v = T::run(e);
    put(e, at, v);
    // The state is looked up again by its index: the operand may have called a function that
    // pushed list states, and a grown table can have moved the one found earlier.
    if ((s = e.values.states.slot(list))) advance(*s);
  }
  static void write_local(Engine& e) {
    // Turned into an absolute index before the operand runs. Calls inside the operand push above
    // it and pop again, so the index still names the same variable afterwards.
    int32_t at = T::list(e).length() - own_item(e).param;
    V v = T::run(e);
    put(e, at, v);
  }
  static void write_local_list(Engine& e) {
    const ExecItem& it = own_item(e);
    // The state's place is kept as an absolute index for the same reason as the value's: a
    // distance from the end would depend on the table length at the time of use.
    int32_t state_at = e.values.states.length() - it.data;
    ListState* s = e.values.states.slot(state_at);
    int32_t at = T::list(e).length() - it.param + (s ? s->index : 0);
    V v = T::run(e);
    put(e, at, v);
    if ((s = e.values.states.slot(state_at))) advance(*s);
  }

  // The param is the index of the local's stored element, whose value becomes the starting value
  // of the new local on top of the list.
  static void push_copy(Engine& e) {
    if constexpr (CustomPush<T>) T::push_copies(e, own_item(e).param, 1);
    else T::list(e).push_copy(own_item(e).param);
  }
  static void push_copies(Engine& e) {
    if constexpr (CustomPush<T>) T::push_copies(e, own_item(e).param, own_item(e).data);
    else T::list(e).push_copies(own_item(e).param, own_item(e).data);
  }
  // The operand is evaluated before the list grows, so its own local offsets count the earlier
  // pushes of the call but not this one.
  static void push_operand(Engine& e) {
    V v = T::run(e);
    if constexpr (CustomPush<T>) T::push_value(e, v);
    else T::list(e).push(v);
  }
  static void pop(Engine& e) {
    if constexpr (CustomPush<T>) T::pop(e, own_item(e).param);
    else T::list(e).pop(own_item(e).param);
  }
};

// Reads of the reference types into the caller's slot.
template <class T>
struct RefReads {
  using V = typename T::Value;
  // Reference values are handed back through an out parameter, so these wrap the by-value reads of
  // Access in the signature the read routines of those categories have.
  static void global(Engine& e, V& out) { out = Access<T>::read_global(e); }
  static void global_list(Engine& e, V& out) { out = Access<T>::read_global_list(e); }
  static void local(Engine& e, V& out) { out = Access<T>::read_local(e); }
  static void local_list(Engine& e, V& out) { out = Access<T>::read_local_list(e); }
};

// Expression forms of the reads, by category.
double number_read_global(Engine& e) { return Access<NumberType>::read_global(e); }
double number_read_global_list(Engine& e) { return Access<NumberType>::read_global_list(e); }
double number_read_local(Engine& e) { return Access<NumberType>::read_local(e); }
double number_read_local_list(Engine& e) { return Access<NumberType>::read_local_list(e); }
bool logic_read_global(Engine& e) { return Access<LogicType>::read_global(e) != 0; }
bool logic_read_global_list(Engine& e) { return Access<LogicType>::read_global_list(e) != 0; }
bool logic_read_local(Engine& e) { return Access<LogicType>::read_local(e) != 0; }
bool logic_read_local_list(Engine& e) { return Access<LogicType>::read_local_list(e) != 0; }
// Assigns straight from the list element, without a Text returned by value in between; the two
// list forms go through Access because they also have to step the list.
void text_read_global(Engine& e, Text& out) { out.assign(e.values.texts.element(own_item(e).param)); }
void text_read_global_list(Engine& e, Text& out) { out = Access<TextType>::read_global_list(e); }
void text_read_local(Engine& e, Text& out) {
  out.assign(e.values.texts.element(e.values.texts.length() - own_item(e).param));
}
void text_read_local_list(Engine& e, Text& out) { out = Access<TextType>::read_local_list(e); }

// The routines compile code picks from for one value type. The read and write arrays are indexed
// by VarAccess::form, so their order must match the form numbers.
struct Routines {
  AnyRoutine read[4];   // global, global list, local, local list
  AnyRoutine write[4];
  AnyRoutine push_copy, push_copies, push_operand, pop;
};

// The reads are passed in because their signatures differ by category; the writes, pushes and pops
// share one signature and are taken from Access<T> directly.
template <class T>
Routines routines_of(AnyRoutine r0, AnyRoutine r1, AnyRoutine r2, AnyRoutine r3) {
  using A = Access<T>;
  return {{r0, r1, r2, r3},
          {R(A::write_global), R(A::write_global_list), R(A::write_local), R(A::write_local_list)},
          R(A::push_copy), R(A::push_copies), R(A::push_operand), R(A::pop)};
}

// Built at the first call and kept for the life of the program, so the reference handed out stays
// valid. The other routine sets work the same way.
const Routines& number_routines() {
  static Routines r = routines_of<NumberType>(R(number_read_global), R(number_read_global_list),
                                              R(number_read_local), R(number_read_local_list));
  return r;
}
const Routines& logic_routines() {
  static Routines r = routines_of<LogicType>(R(logic_read_global), R(logic_read_global_list), R(logic_read_local),
                                             R(logic_read_local_list));
  return r;
}
const Routines& text_routines() {
  static Routines r = routines_of<TextType>(R(text_read_global), R(text_read_global_list), R(text_read_local),
                                            R(text_read_local_list));
  return r;
}
template <class T>
const Routines& ref_routines() {
  using Rd = RefReads<T>;
  static Routines r = routines_of<T>(R(Rd::global), R(Rd::global_list), R(Rd::local), R(Rd::local_list));
  return r;
}

// The value types that can be stored in variables today, by variable id.
struct VarType {
  int32_t id;
  Category category;
  int pending;
  const Routines& (*routines)();
  // Current length of the type's list, against which variable_access checks a data index while
  // compiling.
  int32_t (*length)(Engine&);
};
const VarType kVarTypes[] = {
    {43, Category::number, kPendNumber, number_routines, [](Engine& e) { return e.values.numbers.length(); }},
    {63, Category::logic, kPendLogic, logic_routines, [](Engine& e) { return e.values.logic.length(); }},
    {51, Category::text, kPendText, text_routines, [](Engine& e) { return e.values.texts.length(); }},
    {44, Category::picture, kPendPicture, ref_routines<PictureType>,
     [](Engine& e) { return e.values.pictures.length(); }},
    {48, Category::map, kPendMap, ref_routines<MapType>, [](Engine& e) { return e.values.maps.length(); }},
    {246, Category::background, kPendBackground, ref_routines<BackgroundType>,
     [](Engine& e) { return e.values.backgrounds.length(); }},
    {49, Category::sprite, kPendSprite, ref_routines<SpriteType>, [](Engine& e) { return e.values.sprites.length(); }},
    {46, Category::music, kPendMusic, ref_routines<MusicType>, [](Engine& e) { return e.values.music.length(); }},
    {45, Category::sound, kPendSound, ref_routines<SoundType>, [](Engine& e) { return e.values.sounds.length(); }},
};
const VarType* var_type(int32_t id) {
  for (const VarType& t : kVarTypes)
    if (t.id == id) return &t;
  return nullptr;
}
// Lists the same ids as kVarTypes. compile_call asks here first, so a type added to the table
// alone would have its locals passed over when a call makes its pushes.
bool is_variable_id(int32_t id) {
  switch (id) {
    case 43: case 44: case 45: case 46: case 48: case 49: case 51: case 63: case 246: return true;
    default: return false;
  }
}

// ---- references from PROGRAM to definitions ----

struct Definition {
  // Where a PROGRAM reference leads: an element of the GLOBAL or the LOCAL array. el() and rec()
  // index without a check, so they may be used only after definition_of has returned true.
  const ElementArray* arr = nullptr;
  int32_t index = -1;
  bool local = false;
  const Element& el() const { return arr->el[size_t(index)]; }
  const ElementRecord& rec() const { return arr->rec[size_t(index)]; }
};

// Fails for an element that refers to neither GLOBAL nor LOCAL and for a reference index outside
// the array. The element index itself is not checked here, so the caller must pass a valid one.
bool definition_of(const Engine& e, int32_t element, Definition& d) {
  const Element& el = e.program.program.el[size_t(element)];
  if (el.ref_block == kRefGlobal) d = {&e.program.global, el.ref_index, false};
  else if (el.ref_block == kRefLocal) d = {&e.program.local, el.ref_index, true};
  else return false;
  return d.arr->valid(d.index);
}

// A variable reference: the item's parameter and data, and which of the four forms.
struct VarAccess {
  int form;  // 0 global, 1 global list, 2 local, 3 local list
  // param is an index into the typed list or, for a local, a distance from its end; data is
  // likewise an index or a distance in the list-state table, and -1 when the variable is no list.
  int32_t param, data;
};

// Works out how an item reaches the variable at run time. It returns false, and the caller emits
// nothing, when the reference does not resolve or its data lies outside the list of type t.
bool variable_access(Engine& e, int32_t element, const VarType& t, VarAccess& a) {
  Definition d;
  if (!definition_of(e, element, d)) return false;
  const ElementRecord& r = d.rec();
  if (r.data_index < 0 || r.data_index >= t.length(e)) return false;
  bool in_list = r.list_index >= 0;
  if (!d.local) {
    a = {in_list ? 1 : 0, r.data_index, in_list ? r.list_index : -1};
    return true;
  }
  if (r.local_offset < 1) return false;
  // Values pushed by calls still being compiled will lie above this local when the item runs. With
  // a local_offset of 2 and 3 values of the type pending, the variable is 5 from the end.
  int32_t offset = r.local_offset + e.compiler.pending[t.pending];
  if (!in_list) {
    a = {2, offset, -1};
    return true;
  }
  // Ordinals count from 1 at the end of the state table, so a smaller one names no state of a
  // local list.
  if (r.list_ordinal < 1) return false;
  a = {3, offset, r.list_ordinal + e.compiler.pending[kPendListState]};
  return true;
}

}  // namespace

// Lets other compile code address a variable without emitting its read or write; the form, param
// and data it gives are those addressed_index and step_address take.
bool variable_address(Engine& e, int32_t element, int32_t var_id, VariableAddress& out) {
  const VarType* t = var_type(var_id);
  VarAccess a;
  if (!t || !e.program.program.valid(element) || !variable_access(e, element, *t, a)) return false;
  out = {a.form, a.param, a.data};
  return true;
}

// Turns an address into an index of a typed list whose current length the caller passes. With step
// the list moves on as a read does; without it the current index is used, and step_address can
// then move the list after the operand, as the list writes do.
int32_t addressed_index(Engine& e, int form, int32_t param, int32_t data, int32_t length, bool step) {
  ListState* s = nullptr;
  int32_t base = param;
  switch (form) {
    case 0: return param;
    case 1: s = e.values.states.slot(data); break;
    case 2: return length - param;
    default:
      s = local_state(e, data);
      base = length - param;
      break;
  }
  // Without a state the address is the first element of the list, as in the Access routines.
  if (!s) return base;
  return base + (step ? advance(*s) : s->index);
}

// Forms 0 and 2 are simple variables and have nothing to step.
void step_address(Engine& e, int form, int32_t data) {
  ListState* s = form == 1 ? e.values.states.slot(data) : form == 3 ? local_state(e, data) : nullptr;
  if (s) advance(*s);
}

namespace {

// The variable's type comes from rule.extra rather than the rule's id, because the picture table
// sends two ids to the same variable type.
bool compile_variable_read(Engine& e, int32_t element, const Rule& rule) {
  const VarType* t = var_type(rule.extra);
  VarAccess a;
  if (!t || !variable_access(e, element, *t, a)) return false;
  emit(e, t->routines().read[a.form], a.param, a.data);
  return true;
}

// "t = text_add t ..." on a simple text variable appends to the variable's own text
// instead of copying it: the result is the same, but a long text built piece by piece
// is not copied at every step.
void append_tail(Engine& e, int32_t at, int32_t more) {
  TextList& list = e.values.texts;
  // Keeps hold of the variable's text while the operands run, both to have its old value and to
  // tell afterwards whether the variable still holds the same object.
  Text captured = list.element(at);  // the first operand: the variable itself
  Text rest, next;
  // The operands are gathered in rest first and not appended one by one, because an operand may
  // itself read the variable and must see its old value. For t = t + a + b, more is 2 and rest
  // ends as a followed by b.
  for (int32_t k = 0; k < more; ++k) {
    run_text(e, next);
    if (k == 0) rest = next;
    else rest.append(next);
  }
  // Looked up after the operands have run, since calls in them can push texts and move the list's
  // storage.
  Text* slot = list.slot(at);
  if (!slot) return;
  if (slot->same_object(captured)) {
    captured.reset();  // the variable holds the only reference again, unless shared
    slot->append(rest);
  } else {
    // An operand changed the variable: the result is built from what was read first.
    captured.append(rest);
    // Goes through the list by index, giving the variable its old text plus the operands even
    // though an operand has stored something else there meanwhile.
    list.set(at, captured);
  }
}
void text_append_global(Engine& e) {
  // Read before the exec pointer moves, because own_item is found from it. The pointer now stands
  // on the text_add item, which is why the next line can take the operand count from there.
  int32_t at = own_item(e).param;
  int32_t more = e.exec.items[e.exec.pc].param;  // operands of text_add after the first
  e.exec.pc += 2;                                 // text_add and the read of the variable
  append_tail(e, at, more);
}
void text_append_local(Engine& e) {
  // The absolute index is fixed before the operands run, while the list length still matches the
  // item's distance.
  int32_t at = e.values.texts.length() - own_item(e).param;
  int32_t more = e.exec.items[e.exec.pc].param;
  e.exec.pc += 2;
  append_tail(e, at, more);
}

// The same with one operand that is a text constant ("t = text_add t "ab""): the constant
// is appended as it stands, with nothing to run and no copy of either text taken.
void append_constant(Engine& e, int32_t at) {
  TextList& list = e.values.texts;
  const int32_t entry = e.exec.items[e.exec.pc + 2].param;  // past text_add and the read
  e.exec.pc += 3;
  if (Text* slot = list.slot(at)) slot->append(list.element(entry));
}
void text_append_constant_global(Engine& e) { append_constant(e, own_item(e).param); }
void text_append_constant_local(Engine& e) { append_constant(e, e.values.texts.length() - own_item(e).param); }

bool compile_variable_write(Engine& e, int32_t element, const Rule& rule) {
  const VarType* t = var_type(rule.extra);
  VarAccess a;
  if (!t || !variable_access(e, element, *t, a)) return false;
  int32_t w = emission_count(e);
  if (!emit_with_operand(e, element, t->category, t->routines().write[a.form], a.param, a.data)) return false;
  const Rule* add = find_rule(Category::text, 285);
  if (t->id == 51 && (a.form == 0 || a.form == 2) && add && emission_count(e) >= w + 3) {
    const ExecItem& op = item_at(e, w + 1);
    const ExecItem& first = item_at(e, w + 2);
    if (op.fn == routine_index(add->fn) && op.param >= 1 && first.fn == routine_index(t->routines().read[a.form]) &&
        first.param == a.param) {
      const bool constant =
          op.param == 1 && emission_count(e) == w + 4 && item_at(e, w + 3).fn == routine_index(R(expr::text_const));
      const bool global = a.form == 0;
      item_at(e, w).fn = routine_index(constant ? (global ? R(text_append_constant_global) : R(text_append_constant_local))
                                                : (global ? R(text_append_global) : R(text_append_local)));
    }
  }
  return true;
}

// ---- list properties (255 size, 256 index, 257 step) ----

struct ListRef {
  bool local;
  int32_t list_index;  // in the list-state table at load
  int32_t ordinal;
};

// Accepts only a reference to a list definition that has a state. A local one also needs an
// ordinal, since its state is found by counting from the end of the table.
bool list_ref(Engine& e, int32_t element, ListRef& l) {
  Definition d;
  if (!definition_of(e, element, d) || d.el().id != kListId) return false;
  l = {d.local, d.rec().list_index, d.rec().list_ordinal};
  if (l.list_index < 0) return false;
  return !l.local || l.ordinal >= 1;
}

// In the property items param is 1 for a local list and 0 for a global one; data is then the
// ordinal from the end or the index in the state table.
ListState* property_state(Engine& e) {
  const ExecItem& it = own_item(e);
  return it.param ? local_state(e, it.data) : e.values.states.slot(it.data);
}
double list_index_get(Engine& e) {
  ListState* s = property_state(e);
  return s ? s->index : 0;
}
double list_step_get(Engine& e) {
  ListState* s = property_state(e);
  return s ? s->step : 0;
}
// Rounds to the nearest integer, halves to the even one in the default rounding mode, so 2.5 gives
// 2 and 3.5 gives 4. NaN, infinities and values beyond 32 bits all give INT32_MIN, which keeps the
// conversion to int32_t defined.
int32_t rounded(double v) {
  double r = std::nearbyint(v);
  return std::isfinite(r) && r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}
// The list state a property command sets, found after its operand ran (the operand may
// push list states of its own calls); `n` receives the operand, rounded.
ListState* property_target(Engine& e, int32_t& n) {
  // The item's place is remembered because running the operand moves the exec pointer past it.
  int32_t at = e.exec.pc - 1;
  n = rounded(run_number(e));
  const ExecItem& it = e.exec.items[at];
  return it.param ? local_state(e, it.data) : e.values.states.slot(it.data);
}
void list_index_set(Engine& e) {
  int32_t n;
  ListState* s = property_target(e, n);
  if (!s) return;
  // A size below 1 counts as 1, which keeps the remainder from dividing by zero and leaves 0 as
  // the only index.
  int64_t size = s->size < 1 ? 1 : s->size;
  int64_t j = n % size;
  // The remainder takes the sign of n, so a negative one is moved up into the list: with a size of
  // 5, 7 becomes 2, and -2 becomes 3.
  if (j < 0) j += size;
  s->index = int32_t(j);
}
void list_step_set(Engine& e) {
  int32_t n;
  ListState* s = property_target(e, n);
  if (!s) return;
  // The step keeps its sign and lies within -(size-1) .. size-1.
  int64_t size = s->size < 1 ? 1 : s->size;
  // With a size of 5, 7 becomes 2, -7 becomes -2, and 5 becomes 0, after which the list stands
  // still.
  s->step = int32_t(int64_t(n) % size);
}

// The size is fixed at compile time and emitted as a constant, 1 when there is no state; index and
// step change while the program runs, so they get an item that reads the state.
bool compile_list_property_number(Engine& e, int32_t element, const Rule& rule) {
  ListRef l;
  if (!list_ref(e, element, l)) return false;
  if (rule.id == 255) {
    const ListState* s = e.values.states.slot(l.list_index);
    emit_number_constant(e, s ? s->size : 1);
    return true;
  }
  emit(e, rule.id == 256 ? R(list_index_get) : R(list_step_get), l.local ? 1 : 0, l.local ? l.ordinal : l.list_index);
  return true;
}

// The item has the same param and data as the reading form, followed by the Number operand that
// property_target runs.
bool compile_list_property_command(Engine& e, int32_t element, const Rule& rule) {
  ListRef l;
  if (!list_ref(e, element, l)) return false;
  return emit_with_operand(e, element, Category::number, rule.id == 256 ? R(list_index_set) : R(list_step_set),
                           l.local ? 1 : 0, l.local ? l.ordinal : l.list_index);
}

// ---- calls ----

void push_list_state(Engine& e) { e.values.states.push_copy(own_item(e).param); }
// The param is the number of states to drop, one for every local list the call pushed.
void pop_list_states(Engine& e) { e.values.states.pop(own_item(e).param); }

// Runs a call's push or pop block: every push or pop runs, whatever the stop flags say,
// so that the typed lists stay balanced even while a quit unwinds the program.
inline void run_sequence(Engine& e) {
  // A block item holds its count less one, so -1 is an empty block and 2 means three entries. The
  // loop relies on each entry leaving the exec pointer at the next one, past any operand items.
  int32_t n = e.exec.items[e.exec.pc++].param;
  NumberList& numbers = e.values.numbers;
  for (; n >= 0; --n) {
    const ExecItem& it = e.exec.items[e.exec.pc++];
    switch (it.fn) {  // Number locals, the most common, without the routine table
      case kFnNumberPushCopy: numbers.push(numbers.element(it.param)); break;
      case kFnNumberPushOperand: {
        double v = run_number(e);
        numbers.push(v);
        break;
      }
      case kFnNumberPop: numbers.pop(it.param); break;
      // The remaining entries of these blocks are pushes and pops that take the Engine and return
      // nothing, which is what makes the cast to CommandRoutine right.
      default: reinterpret_cast<CommandRoutine>(g_routines[it.fn])(e);
    }
  }
}

// Runs the body whose block item is at `body`, within the recursion budget.
// The budget is put back as it was, whatever the body did.
[[gnu::always_inline]] inline void run_body(Engine& e, int32_t body) {
  const int32_t budget = e.exec.recursion_budget;
  // With the budget used up the body is skipped, but the caller still pops and, in a typed call,
  // still reads the result variable, which then holds its pushed value.
  if (budget > 0) [[likely]] {
    e.exec.recursion_budget = budget - 1;
    e.exec.pc = body;
    run_block(e);
    // Restores the saved value instead of adding one, so the count is right even if the body left
    // it changed.
    e.exec.recursion_budget = budget;
  }
  // Return and break end at the call that ran the body. Other stop bits are kept, so a quit goes
  // on unwinding the callers.
  if (e.exec.stop.bits & (kStopReturn | kStopBreak)) [[unlikely]]
    e.exec.stop.bits &= ~(kStopReturn | kStopBreak);
}

// Plain call: call item, push block, pop block.
void exec_call(Engine& e) {
  // Taken before the push block runs, as that moves the exec pointer away from the call item.
  int32_t body = own_item(e).param;
  run_sequence(e);  // push block
  // Where the pop block starts is known only once the push block has run, since the operands take
  // up a varying number of items.
  int32_t pop_block = e.exec.pc;
  run_body(e, body);
  e.exec.pc = pop_block;
  run_sequence(e);
}

// For a reference straight to a LOCAL definition: there are no push or pop blocks, so after the
// body it is enough to put the exec pointer back behind the call item.
void exec_bare_call(Engine& e) {
  int32_t back = e.exec.pc;
  run_body(e, own_item(e).param);
  e.exec.pc = back;
}

// Typed calls: the call, then the result variable read before the pops.
template <class T, class R>
R exec_call_value(Engine& e) {
  const ExecItem& self = own_item(e);
  // Both are copied out first because the push block may run whole calls. The result is a distance
  // from the end of the typed list, counted with all the call's locals pushed.
  int32_t body = self.param, result = self.data;
  run_sequence(e);
  int32_t pop_block = e.exec.pc;
  run_body(e, body);
  // Read while the call's locals are still on the list; after the pop block this distance would
  // name a value of the caller.
  R v = R(T::list(e).element(T::list(e).length() - result));
  e.exec.pc = pop_block;
  run_sequence(e);
  return v;
}
double exec_call_number(Engine& e) { return exec_call_value<NumberType, double>(e); }
bool exec_call_logic(Engine& e) { return exec_call_value<LogicType, bool>(e); }

// Same course as exec_call_value, but the result is assigned straight into the caller's slot.
void exec_call_text(Engine& e, Text& out) {
  const ExecItem& self = own_item(e);
  int32_t body = self.param, result = self.data;
  run_sequence(e);
  int32_t pop_block = e.exec.pc;
  run_body(e, body);
  out.assign(e.values.texts.element(e.values.texts.length() - result));
  e.exec.pc = pop_block;
  run_sequence(e);
}

// Reads the result through Access, so that a Sprite is taken out of its record instead of the
// record itself being assigned.
template <class T>
void exec_call_ref(Engine& e, typename T::Value& out) {
  const ExecItem& self = own_item(e);
  int32_t body = self.param, result = self.data;
  run_sequence(e);
  int32_t pop_block = e.exec.pc;
  run_body(e, body);
  out = Access<T>::get(e, T::list(e).length() - result);
  e.exec.pc = pop_block;
  run_sequence(e);
}

// The end of a Number call: the body within the recursion budget (kept here and put back
// as it was, whatever the body did), the result read and the call's Numbers popped. Every
// push of the body was matched by its pop, so the call's own Numbers are on top: the
// result lies at base + pushes - result, and the list drops back to base.
template <bool kValue>
[[gnu::always_inline]] inline double call_numbers_finish(Engine& e, int32_t body, int32_t base, int32_t top) {
  // The result has to be read before pop_to drops it. With a base of 10, three pushes and a result
  // distance of 1, top is 12, the last Number pushed; a distance of 3 gives 10, the first.
  run_body(e, body);
  NumberList& numbers = e.values.numbers;
  double v = kValue ? numbers.element(top) : 0;
  numbers.pop_to(base);
  return v;
}

// Calls whose locals are all simple Numbers (the common case of arithmetic functions):
// the push block holds only Number pushes and the pop block one Number pop, so both run
// here with the exec pointer kept in a register, and the pop needs no item of its own.
template <bool kValue>
[[gnu::hot]] inline double call_numbers(Engine& e) {
  const ExecItem* items = e.exec.items;
  // Kept in a local and written back to the Engine only around run_number, which needs the real
  // exec pointer and moves it. On entry it stands on the push block, right after the call item.
  int32_t pc = e.exec.pc;
  const int32_t body = items[pc - 1].param, result = items[pc - 1].data;
  NumberList& numbers = e.values.numbers;
  // Room for every push at once: calls inside an operand pop what they push, so the room
  // is still there after them.
  const int32_t pushes = items[pc].param + 1;
  numbers.reserve_more(pushes);
  // The list drops back to this length at the end, so it has to be taken before the first push.
  const int32_t base = numbers.length();
  for (int32_t n = items[pc++].param; n >= 0; --n) {
    const ExecItem& it = items[pc++];
    // compile_call chooses this routine only when every push is a Number copy or a Number operand,
    // so two cases are enough here.
    if (it.fn == kFnNumberPushCopy) {
      numbers.push_reserved(numbers.element(it.param));
    } else {  // a pushed operand
      // run_number starts at the Engine's pointer and leaves it behind the operand, so the local
      // copy is stored before and fetched again after.
      e.exec.pc = pc;
      double v = run_number(e);
      pc = e.exec.pc;
      numbers.push_reserved(v);
    }
  }
  // pc: the pop block (its item and the pop).
  double v = call_numbers_finish<kValue>(e, body, base, base + pushes - result);
  // Passes over the pop block item and its one pop, whose work pop_to has already done.
  e.exec.pc = pc + 2;
  return v;
}
void exec_call_numbers(Engine& e) { call_numbers<false>(e); }
double exec_call_number_numbers(Engine& e) { return call_numbers<true>(e); }

// A leaf (constant, global or local Number) read while the call's pushes are counted in
// `length`, as run_number reads it.
[[gnu::always_inline]] inline double pushed_leaf(const double* data, int32_t length, const ExecItem& it) {
  // The unsigned comparison catches negative positions as well as ones past the end, and either
  // reads as 0. A local counts from the length so far: with 12 Numbers and a param of 3 it reads
  // element 9, and pushes already made by this call are included.
  int32_t at = it.param;
  if (it.fn == kFnNumberConstant) return item_number(it);
  if (it.fn == kFnNumberLocal) at = length - it.param;
  return uint32_t(at) < uint32_t(length) ? data[at] : 0.0;
}

// The arithmetic of a pushed operator (its item's data).
[[gnu::always_inline]] inline double pushed_operator(int32_t op, double a, double b) {
  switch (op) {
    case kPushedAdd: return a + b;
    case kPushedSub: return a - b;
    case kPushedMul: return a * b;
    default: return a / b;
  }
}

// The same calls when every pushed operand is a leaf or an arithmetic operator over two
// leaves (see PushedOperator): nothing runs between the pushes, so they are made here
// with the list's length in a register and stored once.
// kTest: the TestedComparison of the `if` that is the body alone, or 0.
// kLocalConstant: the call's first push is an operator over a local and a constant, and its
// body's `if` compares a local with a constant, as `f(n - 1)` over `if n < 2` makes them:
// those leaves are read without telling their kinds apart.
template <bool kValue, int32_t kTest, bool kLocalConstant = false>
[[gnu::hot]] inline double call_numbers_simple(Engine& e) {
  const ExecItem* items = e.exec.items;
  const ExecItem* self = items + e.exec.pc - 1;  // the call item, then the push block
  const int32_t pushes = self[1].param + 1;
  NumberList& numbers = e.values.numbers;
  if (numbers.capacity() - numbers.length() < pushes) [[unlikely]]
    numbers.reserve_more(pushes);
  const int32_t base = numbers.length();
  double* data = numbers.data();
  int32_t length = base;
  const ExecItem* p = self + 2;  // the first push
  if constexpr (kLocalConstant) {
    const int32_t at = length - p[2].param;
    const double a = uint32_t(at) < uint32_t(length) ? data[at] : 0.0, b = item_number(p[3]);
    data[length++] = pushed_operator(p->data, a, b);
    p += 4;
  }
  for (int32_t n = kLocalConstant ? pushes - 1 : pushes; n > 0; --n) {
    double v;
    if (p->fn == kFnNumberPushCopy) {
      v = uint32_t(p->param) < uint32_t(length) ? data[p->param] : 0.0;
      p += 1;
    } else if (p->data <= 0) {  // a leaf
      v = pushed_leaf(data, length, p[1]);
      p += 2;
    } else {
      v = pushed_operator(p->data, pushed_leaf(data, length, p[2]), pushed_leaf(data, length, p[3]));
      p += 4;
    }
    data[length++] = v;
  }
  numbers.set_reserved_length(length);
  const int32_t end = int32_t(p - items) + 2;  // past the pop block (its item and the pop)
  const int32_t body = self->param;
  if constexpr (kTest == 0) {
    double v = call_numbers_finish<kValue>(e, body, base, length - self->data);
    e.exec.pc = end;
    return v;
  } else {
    // The body is an `if` that tests two leaves (see TestedComparison): tested here, with
    // its then or else statement called from here, as the if and its blocks run them.
    const ExecItem* c = items + body + 2;  // the comparison, its two leaves, the then block
    const int32_t budget = e.exec.recursion_budget;
    if (budget > 0 && !e.exec.stop.bits) [[likely]] {
      const int32_t then_block = body + 5, else_block = then_block + c[3].skip;
      int32_t statement = -1;
      bool test;
      if constexpr (kLocalConstant) {
        const int32_t at = length - c[1].param;
        test = tested_comparison(kTest, uint32_t(at) < uint32_t(length) ? data[at] : 0.0, item_number(c[2]));
      } else {
        test = tested_comparison(kTest, pushed_leaf(data, length, c[1]), pushed_leaf(data, length, c[2]));
      }
      if (test) statement = then_block + 1;
      else if (items[else_block].fn == kFnSingleStatement)
        statement = else_block + 1;
      if (statement >= 0) {
        e.exec.recursion_budget = budget - 1;
        e.exec.pc = statement + 1;
        const uint32_t fn = items[statement].fn;
        if (const uint8_t slot = kDirectCalls ? g_local_assignment_slot[fn] : 0) run_local_assignment(e, slot);
        else reinterpret_cast<CommandRoutine>(g_routines[fn])(e);
        e.exec.recursion_budget = budget;
      }
    }
    if (e.exec.stop.bits & (kStopReturn | kStopBreak)) [[unlikely]]
      e.exec.stop.bits &= ~(kStopReturn | kStopBreak);
    double v = kValue ? numbers.element(length - self->data) : 0;
    numbers.pop_to(base);
    e.exec.pc = end;
    return v;
  }
}
template <int32_t kTest>
void exec_call_numbers_simple(Engine& e) {
  call_numbers_simple<false, kTest>(e);
}
template <int32_t kTest>
double exec_call_number_numbers_simple(Engine& e) {
  return call_numbers_simple<true, kTest>(e);
}
template <int32_t kTest>
double exec_call_number_local_constant(Engine& e) {
  return call_numbers_simple<true, kTest, true>(e);
}
// A Number call of the local-constant shape, by the TestedComparison of its body's if.
const AnyRoutine kLocalConstantCalls[6] = {
    R(exec_call_number_local_constant<kTestedEq>), R(exec_call_number_local_constant<kTestedNe>),
    R(exec_call_number_local_constant<kTestedGe>), R(exec_call_number_local_constant<kTestedLe>),
    R(exec_call_number_local_constant<kTestedGt>), R(exec_call_number_local_constant<kTestedLt>)};
// By result (none, a Number) and by the TestedComparison of the body's if (0: none).
const AnyRoutine kSimpleCalls[2][7] = {
    {R(exec_call_numbers_simple<0>), R(exec_call_numbers_simple<kTestedEq>), R(exec_call_numbers_simple<kTestedNe>),
     R(exec_call_numbers_simple<kTestedGe>), R(exec_call_numbers_simple<kTestedLe>),
     R(exec_call_numbers_simple<kTestedGt>), R(exec_call_numbers_simple<kTestedLt>)},
    {R(exec_call_number_numbers_simple<0>), R(exec_call_number_numbers_simple<kTestedEq>),
     R(exec_call_number_numbers_simple<kTestedNe>), R(exec_call_number_numbers_simple<kTestedGe>),
     R(exec_call_number_numbers_simple<kTestedLe>), R(exec_call_number_numbers_simple<kTestedGt>),
     R(exec_call_number_numbers_simple<kTestedLt>)}};

using NumberOperands =
    DirectCalls<exec_call_number_local_constant<kTestedLt>, exec_call_number_local_constant<kTestedLe>,
                exec_call_number_local_constant<kTestedGt>, exec_call_number_local_constant<kTestedGe>,
                exec_call_number_local_constant<kTestedEq>, exec_call_number_local_constant<kTestedNe>,
                exec_call_number_numbers_simple<0>, exec_call_number_numbers_simple<kTestedLt>,
                exec_call_number_numbers_simple<kTestedLe>, exec_call_number_numbers_simple<kTestedGt>,
                exec_call_number_numbers_simple<kTestedGe>, exec_call_number_numbers_simple<kTestedEq>,
                exec_call_number_numbers_simple<kTestedNe>, exec_call_number_numbers, exec_call_number,
                number_read_global_list, number_read_local_list>;

// The definition (LOCAL) and body (PROGRAM top level) a function element calls.
bool call_target(Engine& e, int32_t element, int32_t& def, int32_t& body, bool& bare) {
  // A global reference goes through a declaration whose data names the LOCAL definition; a local
  // reference is the definition itself and is marked bare. Either way the definition's data must
  // name a PROGRAM element without a parent, or the call does not compile.
  const Element& el = e.program.program.el[size_t(element)];
  const ElementArray& g = e.program.global;
  const ElementArray& l = e.program.local;
  const ElementArray& p = e.program.program;
  bare = false;
  if (el.ref_block == kRefGlobal) {
    if (!g.valid(el.ref_index)) return false;
    const Element& decl = g.el[size_t(el.ref_index)];
    if (decl.data_block != kLocalBuffer || !l.valid(decl.data_index)) return false;
    def = decl.data_index;
  } else if (el.ref_block == kRefLocal) {
    if (!l.valid(el.ref_index)) return false;
    def = el.ref_index;
    bare = true;
  } else {
    return false;
  }
  const Element& d = l.el[size_t(def)];
  if (d.data_block != kProgramBuffer || !p.valid(d.data_index) || p.rec[size_t(d.data_index)].parent != -1)
    return false;
  body = d.data_index;
  return true;
}

// The call site's argument for LOCAL variable `var`: a child referring to it with children.
int32_t argument_for(Engine& e, int32_t call_site, int32_t var) {
  // The main call has no call site and so no arguments; every one of its locals starts from its
  // stored value.
  if (call_site < 0) return -1;
  const ElementArray& p = e.program.program;
  int32_t end = call_site + p.rec[size_t(call_site)].size;
  // Steps by the size of each child's subtree, which visits the direct children only; an argument
  // that belongs to a call nested deeper is not taken for one of this call.
  for (int32_t k = call_site + 1; k < end; k += p.rec[size_t(k)].size) {
    const Element& c = p.el[size_t(k)];
    if (c.ref_block == kRefLocal && c.ref_index == var && (c.flags & kHasChildren) && !element_absent(c)) return k;
  }
  return -1;
}

// Emits the call item, the push block and the pop block.
bool compile_call(Engine& e, int32_t call_site, int32_t def, int32_t body, AnyRoutine call, int32_t result) {
  // Walks the whole definition in order, emitting one push for each variable or list state, then
  // one pop per type. The order of the pushes matters, since the locals' offsets from the end of
  // their lists depend on it.
  const ElementArray& l = e.program.local;
  emit(e, call, body, result);
  // Starts at -1, the empty block, and is raised by one for each push, as run_sequence expects.
  int32_t push_block = emit(e, exec_group, -1);
  int32_t pushed[kPendCount] = {};
  std::vector<int32_t> firsts, push_items;
  int32_t end = def + l.rec[size_t(def)].size;
  for (int32_t k = def; k < end; ++k) {
    const Element& v = l.el[size_t(k)];
    const ElementRecord& r = l.rec[size_t(k)];
    // First item of this push, kept so that its skip can be filled in once its length is known.
    int32_t before = emission_count(e);
    int kind = -1, count = 1;
    if (v.id == kListId) {
      if (r.list_index < 0) continue;
      emit(e, push_list_state, r.list_index);
      kind = kPendListState;
    } else if (is_variable_id(v.id)) {
      const VarType* t = var_type(v.id);
      if (!t) continue;  // media locals are pushed once their types exist
      kind = t->pending;
      const Routines& rt = t->routines();
      // Only a simple variable takes an argument from the call site; a list is always pushed as a
      // copy of its stored elements.
      int32_t arg = r.list_index < 0 ? argument_for(e, call_site, k) : -1;
      bool done = false;
      if (arg >= 0) {
        int32_t at = emit(e, rt.push_operand);
        // The operand starts at the argument's first child. If it does not compile, the push is
        // taken back and the variable gets its stored value as if no argument had been given.
        if (compile(e, t->category, arg + 1)) done = true;
        else rewind(e, at);
      }
      if (!done) {
        if (r.list_index >= 0) {
          const ListState* s = e.values.states.slot(r.list_index);
          // A list is pushed with all its elements by one item, so the block grows by one entry
          // while the type's count grows by the size.
          count = s ? s->size : 1;
          emit(e, rt.push_copies, r.data_index, count);
        } else {
          emit(e, rt.push_copy, r.data_index);
        }
      }
    } else {
      continue;
    }
    item_at(e, push_block).param += 1;
    pushed[kind] += count;
    // Raised after the push has been compiled, so that the next argument counts this value above
    // the caller's locals and this argument did not. That is how the lists stand at run time.
    e.compiler.pending[kind] += count;
    firsts.push_back(before);
    push_items.push_back(before);
    int32_t now = emission_count(e);
    // Every earlier push is updated too, so in the end each one's skip leads to the end of the
    // block. Pushes at 12, 13 and 15 with the next item at 16 get skips of 4, 3 and 1.
    for (int32_t f : firsts) item_at(e, f).skip = now - f;
  }
  int32_t pop_block = emit(e, exec_group, -1);
  firsts.clear();
  struct PopKind {
    int pending;
    AnyRoutine pop;
  };
  // The types live in separate lists, so one pop per type clears them in whatever order the pushes
  // were mixed.
  const PopKind pops[] = {
      {kPendNumber, number_routines().pop},
      {kPendText, text_routines().pop},
      {kPendLogic, logic_routines().pop},
      {kPendPicture, ref_routines<PictureType>().pop},
      {kPendMap, ref_routines<MapType>().pop},
      {kPendBackground, ref_routines<BackgroundType>().pop},
      {kPendSprite, ref_routines<SpriteType>().pop},
      {kPendSound, ref_routines<SoundType>().pop},
      {kPendMusic, ref_routines<MusicType>().pop},
      {kPendListState, R(pop_list_states)},
  };
  for (const PopKind& p : pops) {
    if (pushed[p.pending] <= 0) continue;
    firsts.push_back(emit(e, p.pop, pushed[p.pending]));
    item_at(e, pop_block).param += 1;
  }
  int32_t now = emission_count(e);
  for (int32_t f : firsts) item_at(e, f).skip = now - f;
  // The pops are compiled, so what follows the call must not count its values. Subtracting leaves
  // the counts of any enclosing call as they were.
  for (int k = 0; k < kPendCount; ++k) e.compiler.pending[k] -= pushed[k];
  // Only Numbers pushed, one at a time, and popped at once: the call runs both blocks itself.
  bool numbers_only = pushed[kPendNumber] > 0 && item_at(e, push_block).param + 1 == pushed[kPendNumber];
  // Equal counts alone do not prove this, because one item that copies a list can push any number
  // of values; the routine of each push is checked as well.
  for (int32_t f : push_items)  // each a push of one Number, a copy or an operand
    if (item_at(e, f).fn != kFnNumberPushCopy && item_at(e, f).fn != kFnNumberPushOperand) numbers_only = false;
  // With no other type pushed, the pop block holds exactly one Number pop, the layout call_numbers
  // steps over.
  for (int k = 0; k < kPendCount; ++k)
    if (k != kPendNumber && pushed[k] != 0) numbers_only = false;
  if (numbers_only) {
    uint32_t plain = routine_index(R(exec_call)), number = routine_index(R(exec_call_number));
    // The call item was emitted just before the push block. Calls with another kind of result keep
    // their routine.
    ExecItem& self = item_at(e, push_block - 1);
    if (self.fn == plain) self.fn = routine_index(R(exec_call_numbers));
    else if (self.fn == number) self.fn = routine_index(R(exec_call_number_numbers));
  }
  return true;
}

struct TypedCall {
  Category category;
  int32_t var_id;
  AnyRoutine routine;
};
const TypedCall kTypedCalls[] = {
    {Category::number, 43, R(exec_call_number)},
    {Category::logic, 63, R(exec_call_logic)},
    {Category::text, 51, R(exec_call_text)},
    {Category::picture, 44, R(exec_call_ref<PictureType>)},
    {Category::map, 48, R(exec_call_ref<MapType>)},
    {Category::background, 246, R(exec_call_ref<BackgroundType>)},
    {Category::sprite, 49, R(exec_call_ref<SpriteType>)},
    {Category::music, 46, R(exec_call_ref<MusicType>)},
    {Category::sound, 45, R(exec_call_ref<SoundType>)},
};

// As a command the call needs no result variable, so -1 is passed and exec_call never reads it.
bool compile_call_command(Engine& e, int32_t element, const Rule&) {
  int32_t def, body;
  bool bare;
  if (!call_target(e, element, def, body, bare)) return false;
  if (bare) {
    emit(e, exec_bare_call, body);
    return true;
  }
  return compile_call(e, element, def, body, R(exec_call), -1);
}

bool compile_call_typed(Engine& e, int32_t element, const Rule& rule) {
  int32_t def, body;
  bool bare;
  // A bare reference makes no pushes, so there would be no result variable of its own on the list
  // to read.
  if (!call_target(e, element, def, body, bare) || bare) return false;
  const TypedCall* tc = nullptr;
  for (const TypedCall& t : kTypedCalls)
    if (t.category == Category(rule.extra)) tc = &t;
  if (!tc) return false;
  // The result: the first variable of the call's type inside the definition's oparam.
  const ElementArray& l = e.program.local;
  int32_t result = -1;
  int32_t end = def + l.rec[size_t(def)].size;
  // Steps over whole children to find the first oparam of the definition, and looks no further
  // than that one.
  for (int32_t k = def + 1; k < end && result < 0; k += l.rec[size_t(k)].size) {
    if (l.el[size_t(k)].id != kOparamId) continue;
    int32_t stop = k + l.rec[size_t(k)].size;
    for (int32_t v = k + 1; v < stop; ++v)
      if (l.el[size_t(v)].id == tc->var_id) {
        // Used without the pending count: when the result is read, this call's own values are on
        // top, and those of enclosing calls lie below them.
        result = l.rec[size_t(v)].local_offset;
        if (result < 1) return false;
        break;
      }
    break;
  }
  if (result < 1) return false;
  return compile_call(e, element, def, body, tc->routine, result);
}

// ---- the process: command line, program file, exit code, language ----

void text_command_line(Engine& e, Text& out) { out.assign(e.process.command_line); }
void text_program_file(Engine& e, Text& out) { out.assign(e.process.program_file); }
void text_command_line_word(Engine& e, Text& out) {
  double n = std::nearbyint(run_number(e));
  out.reset();
  // Negative numbers and NaN both fail this test and give an empty text.
  if (!(n >= 0)) return;
  std::string line(e.process.command_line.view());
  std::string w = command_line_word(line, n > 2147483647.0 ? 2147483647 : int32_t(n));
  if (!w.empty()) out = Text::from_string(w);
}

void exec_return_code(Engine& e) {
  // Rounds halves up, so 2.5 gives 3, unlike the rounding used for list properties. The next line
  // turns negative values and NaN into 0 and limits the rest to the range of a 32-bit unsigned
  // exit code.
  double v = std::trunc(run_number(e) + 0.5);
  e.rt.exit_code = !(v > 0) ? 0u : v >= 4294967295.0 ? 4294967295u : uint32_t(v);
}
double number_return_code(Engine& e) { return double(e.rt.exit_code); }

void exec_set_language(Engine& e) { set_language(e, run_number(e)); }
double number_language(Engine& e) { return e.rt.language.current_id; }

void exec_code_page(Engine& e) {
  double v = std::nearbyint(run_number(e));
  // Negative values and NaN become 0, and large ones are limited so that the conversion stays
  // defined.
  int32_t cp = !(v > 0) ? 0 : v > 2147483647.0 ? 2147483647 : int32_t(v);
  e.rt.language.code_page = cp;
  e.rt.language.current_charset = charset_of_code_page(cp);
  // The text values are told as well, so that they and the runtime's language state work with the
  // same code page.
  set_text_code_page(cp, e.rt.language.current_id);
}

// ---- the tables ----

const Rule kNumberRules[] = {
    {.id = 43, .form = Form::custom, .custom = compile_variable_read, .extra = 43},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::number)},
    {.id = 245, .form = Form::none, .fn = R(number_return_code)},
    {.id = 255, .form = Form::custom, .custom = compile_list_property_number},
    {.id = 256, .form = Form::custom, .custom = compile_list_property_number},
    {.id = 257, .form = Form::custom, .custom = compile_list_property_number},
    {.id = 397, .form = Form::none, .fn = R(number_language)},
};
const Rule kLogicRules[] = {
    {.id = 63, .form = Form::custom, .custom = compile_variable_read, .extra = 63},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::logic)},
};
const Rule kTextRules[] = {
    {.id = 51, .form = Form::custom, .custom = compile_variable_read, .extra = 51},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::text)},
    {.id = 244, .form = Form::none, .fn = R(text_command_line)},
    {.id = 580, .form = Form::unary, .fn = R(text_command_line_word), .operand = Category::number},
    {.id = 581, .form = Form::none, .fn = R(text_program_file)},
};
// Two ids lead to the same picture read; the extra value, not the id, tells compile_variable_read
// which type to use.
const Rule kPictureRules[] = {
    {.id = 44, .form = Form::custom, .custom = compile_variable_read, .extra = 44},
    {.id = 0, .form = Form::custom, .custom = compile_variable_read, .extra = 44},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::picture)},
};
const Rule kMapRules[] = {
    {.id = 48, .form = Form::custom, .custom = compile_variable_read, .extra = 48},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::map)},
};
const Rule kBackgroundRules[] = {
    {.id = 246, .form = Form::custom, .custom = compile_variable_read, .extra = 246},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::background)},
};
const Rule kSpriteRules[] = {
    {.id = 49, .form = Form::custom, .custom = compile_variable_read, .extra = 49},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::sprite)},
};
const Rule kMusicRules[] = {
    {.id = 46, .form = Form::custom, .custom = compile_variable_read, .extra = 46},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::music)},
};
const Rule kSoundRules[] = {
    {.id = 45, .form = Form::custom, .custom = compile_variable_read, .extra = 45},
    {.id = 47, .form = Form::custom, .custom = compile_call_typed, .extra = int32_t(Category::sound)},
};
// The variable ids of the value tables appear here again as commands, where they mean an
// assignment instead of a read.
const Rule kCommandRules[] = {
    {.id = 45, .form = Form::custom, .custom = compile_variable_write, .extra = 45},
    {.id = 44, .form = Form::custom, .custom = compile_variable_write, .extra = 44},
    {.id = 48, .form = Form::custom, .custom = compile_variable_write, .extra = 48},
    {.id = 246, .form = Form::custom, .custom = compile_variable_write, .extra = 246},
    {.id = 49, .form = Form::custom, .custom = compile_variable_write, .extra = 49},
    {.id = 46, .form = Form::custom, .custom = compile_variable_write, .extra = 46},
    {.id = 43, .form = Form::custom, .custom = compile_variable_write, .extra = 43},
    {.id = 63, .form = Form::custom, .custom = compile_variable_write, .extra = 63},
    {.id = 51, .form = Form::custom, .custom = compile_variable_write, .extra = 51},
    {.id = 47, .form = Form::custom, .custom = compile_call_command},
    {.id = 245, .form = Form::unary, .fn = R(exec_return_code), .operand = Category::number},
    {.id = 256, .form = Form::custom, .custom = compile_list_property_command},
    {.id = 257, .form = Form::custom, .custom = compile_list_property_command},
    {.id = 397, .form = Form::unary, .fn = R(exec_set_language), .operand = Category::number},
    {.id = 743, .form = Form::unary, .fn = R(exec_code_page), .operand = Category::number},
};

}  // namespace

uint8_t g_number_operand_slot[kMaxRoutines];
double run_number_operand(Engine& e, uint8_t slot) { return NumberOperands::run<double>(slot, e); }

std::vector<RuleSet> variable_rule_sets() {
  NumberOperands::enter(g_number_operand_slot);
  fix_routine_index(R(number_read_global), kFnNumberGlobal);
  fix_routine_index(R(number_read_local), kFnNumberLocal);
  fix_routine_index(number_routines().push_copy, kFnNumberPushCopy);
  fix_routine_index(number_routines().push_operand, kFnNumberPushOperand);
  fix_routine_index(number_routines().pop, kFnNumberPop);
  for (const TypedCall& t : kTypedCalls) register_call_routine(t.routine);
  for (AnyRoutine r : {R(exec_call), R(exec_bare_call), R(exec_call_numbers), R(exec_call_number_numbers)})
    register_call_routine(r);
  return {{Category::number, kNumberRules},         {Category::logic, kLogicRules},
          {Category::text, kTextRules},             {Category::picture, kPictureRules},
          {Category::map, kMapRules},               {Category::background, kBackgroundRules},
          {Category::sprite, kSpriteRules},         {Category::command, kCommandRules},
          {Category::music, kMusicRules},           {Category::sound, kSoundRules}};
}

// The list forms are not offered; 2 and 0 are the simple local and simple global forms of
// VarAccess.
AnyRoutine number_write_routine(bool local) { return number_routines().write[local ? 2 : 0]; }

void fuse_number_calls(ItemArray& items) {
  const uint32_t plain = routine_index(R(exec_call_numbers)), number = routine_index(R(exec_call_number_numbers));
  const size_t size = items.size();
  for (size_t k = 0; k + 1 < size; ++k) {
    ExecItem& call = items[k];
    if (call.fn != plain && call.fn != number) continue;
    // The pushes: copies, leaves and operators over two leaves only; then the pop block.
    size_t j = k + 2;
    bool simple = true;
    for (int32_t n = items[k + 1].param; n >= 0 && simple; --n) {
      if (j + 1 >= size) simple = false;
      else if (items[j].fn == kFnNumberPushCopy) j += 1;
      else if (items[j].fn != kFnNumberPushOperand) simple = false;
      else if (items[j].data > 0) j += 4;
      else if (items[j + 1].fn == kFnNumberConstant || items[j + 1].fn == kFnNumberGlobal ||
               items[j + 1].fn == kFnNumberLocal) j += 2;
      else simple = false;
    }
    if (!simple || j + 1 >= size || items[j].fn != kFnGroup || items[j + 1].fn != kFnNumberPop) continue;
    // A body that is one `if` testing two leaves is tested by the call.
    const size_t body = size_t(call.param);
    int32_t test = 0;
    if (body + 1 < size && items[body].fn == kFnSingleStatement && g_tested_if[items[body + 1].fn])
      test = items[body + 1].data;
    if (test < 0 || test > kTestedLt) test = 0;
    // A first push of an operator over a local and a constant, an if comparing a local with
    // a constant: the call of f(n - 1) in a function testing n against a constant.
    const bool local_constant = call.fn == number && test > 0 && items[k + 2].fn == kFnNumberPushOperand &&
                                items[k + 2].data > 0 && items[k + 4].fn == kFnNumberLocal &&
                                items[k + 5].fn == kFnNumberConstant && items[body + 3].fn == kFnNumberLocal &&
                                items[body + 4].fn == kFnNumberConstant;
    call.fn = routine_index(local_constant ? kLocalConstantCalls[test - 1] : kSimpleCalls[call.fn == plain ? 0 : 1][test]);
  }
}

// Compiles the call that starts the program: the first LOCAL element is its definition, with no
// call site, no arguments and no result.
bool compile_main_call(Engine& e) {
  int32_t def = 0, body = -1;
  const ElementArray& l = e.program.local;
  const ElementArray& p = e.program.program;
  if (!l.valid(def)) return false;
  const Element& d = l.el[0];
  if (d.data_block != kProgramBuffer || !p.valid(d.data_index) || p.rec[size_t(d.data_index)].parent != -1)
    return false;
  body = d.data_index;
  return compile_call(e, -1, def, body, R(exec_call), -1);
}

// Words are counted from 0 and separated by characters 1 to 32; a zero character between words
// ends the line. Asking past the last word gives an empty string.
std::string command_line_word(const std::string& line, int32_t n) {
  size_t i = 0;
  int32_t word = 0;
  while (true) {
    while (i < line.size() && uint8_t(line[i]) >= 1 && uint8_t(line[i]) <= 32) ++i;
    if (i >= line.size() || line[i] == 0) return "";
    size_t start = i;
    bool quoted = false;
    // Inside quotes blanks belong to the word, so in a "b c" d word 1 is b c. A quote that is
    // never closed runs to the end of the line.
    while (i < line.size() && (quoted || uint8_t(line[i]) > 32)) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
    if (word == n) {
      std::string raw = line.substr(start, i - start), out;
      for (size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] != '"') {
          out += raw[k];
        } else if (k + 1 < raw.size() && raw[k + 1] == '"') {
          out += '"';  // of two adjacent quotes one is kept
          ++k;
        }
      }
      return out;
    }
    ++word;
  }
}

}  // namespace velmo
