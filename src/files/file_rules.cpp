// Elements of the read file and the write file. The function form of an element reads
// (or tests), the command form writes (or sets).
#include "files/file_rules.hpp"

#include "exec/run.hpp"
#include "expr/conversions.hpp"
#include "files/file_io.hpp"
#include "files/file_values.hpp"
#include "graphics/media_run.hpp"
#include "graphics/sprite_file.hpp"
#include "runtime/engine.hpp"

#include "compiler/rule_builders.hpp"

namespace velmo {
namespace {

FilesState& files(Engine& e) { return e.files; }
// The number set for this element in the tables below; each handler casts it back to its own enum.
int32_t param(const Engine& e) { return own_item(e).param; }

// ---- names, positions, state ----

void exec_read_name(Engine& e) {
  Text t;
  run_text(e, t);
  set_read_name(files(e), t);
}
void exec_write_name(Engine& e) {
  Text t;
  run_text(e, t);
  set_write_name(files(e), t);
}
// Gives the trimmed name as stored, not the full path it leads to.
void text_read_name(Engine& e, Text& out) { out = files(e).read_name; }
void text_write_name(Engine& e, Text& out) { out = files(e).write_name; }

double number_read_pos(Engine& e) { return files(e).read_pos; }
double number_write_pos(Engine& e) { return files(e).write_pos; }
// The operand runs before the position is set, so it may use the current one: at position 10, an
// operand of position plus 4 gives 14.
void exec_read_pos(Engine& e) { set_read_position(files(e), run_number(e)); }
void exec_write_pos(Engine& e) { set_write_position(files(e), run_number(e)); }

// The two forms act on different files: reading gives the size of the read file, while setting
// resizes the write file.
double number_file_size(Engine& e) { return read_file_size(files(e)); }
void exec_file_size(Engine& e) { set_write_file_size(files(e), run_number(e)); }

// Testing leaves the flag on; the program clears it with the command form, so one test can cover a
// series of operations.
bool logic_file_error(Engine& e) { return files(e).error; }
void exec_file_error(Engine& e) { files(e).error = run_logic(e); }

double number_text_len(Engine& e) { return files(e).fixed_length; }
void exec_text_len(Engine& e) {
  const int32_t n = to_integer(run_number(e));
  // The length is at least 1: both 0 and -5 give 1. Text already in a file keeps the length it was
  // written with.
  files(e).fixed_length = n < 1 ? 1 : n;
}

bool logic_unicode(Engine& e) { return files(e).unicode; }
// Affects the texts read and written from now on. Nothing in the file is converted, and the number
// encodings ignore it.
void exec_unicode(Engine& e) { files(e).unicode = run_logic(e); }

// ---- values (parameter: the encoding or layout) ----

double number_read(Engine& e) { return read_number(files(e), NumberCoding(param(e))); }
void exec_write_number(Engine& e) {
  // The parameter is taken before the operand runs, and the operand is complete before the first
  // byte is written. Handlers here that take a parameter keep this order.
  const NumberCoding c = NumberCoding(param(e));
  write_number(files(e), c, run_number(e));
}
void text_read(Engine& e, Text& out) { out = read_text(files(e), TextLayout(param(e))); }
void exec_write_text(Engine& e) {
  const TextLayout layout = TextLayout(param(e));
  Text t;
  run_text(e, t);
  write_text(files(e), layout, t);
}

// Pictures and backgrounds have no file form: reading gives the empty value, writing
// evaluates its operand and writes nothing.
void picture_read(Engine&, Picture& out) { out = Picture(); }
void exec_picture_write(Engine& e) { picture_operand(e); }
void background_read(Engine&, Background& out) { out = Background(); }
void exec_background_write(Engine& e) { background_operand(e); }

// ---- sprites through the two files ----

ByteSource read_file_source(FilesState& f) {
  // The lambdas capture nothing and get the state through ctx, so f must outlive the source.
  // Reading starts at the current read position and moves it, just as the other read elements do.
  ByteSource s;
  s.ctx = &f;
  s.read = [](void* c, uint8_t* out, size_t n) { return read_bytes(*static_cast<FilesState*>(c), out, n); };
  s.tell = [](void* c) { return int64_t(static_cast<FilesState*>(c)->read_pos); };
  // set_read_position turns a target below 0 or above 2147483647 into 0.
  s.seek = [](void* c, int64_t p) { set_read_position(*static_cast<FilesState*>(c), double(p)); };
  return s;
}

ByteSink write_file_sink(FilesState& f) {
  ByteSink s;
  s.ctx = &f;
  s.write = [](void* c, const uint8_t* b, size_t n) {
    FilesState& fs = *static_cast<FilesState*>(c);
    // The flag is cleared for the moment to learn whether this one write failed, then merged with
    // its earlier value. If it was on and the write succeeds, the sink returns true and the flag
    // is on again.
    const bool had_error = fs.error;
    fs.error = false;
    write_bytes(fs, b, n);
    // True means the window took the bytes; a full disk may show only when they are flushed later.
    const bool ok = !fs.error;
    fs.error = fs.error || had_error;
    return ok;
  };
  return s;
}

void sprite_read(Engine& e, Sprite& out) {
  FilesState& f = files(e);
  SpriteFileResult r = read_sprite_file(read_file_source(f), engine_palette());
  // The flag is only ever turned on here, so an earlier failure is kept. The sprite is handed over
  // in either case.
  if (r.error) f.error = true;
  out = std::move(r.sprite);
}
void exec_sprite_write(Engine& e) {
  // The operand is evaluated before the sink is used, so bytes it reads from the read file are
  // consumed before the writing starts.
  const Sprite s = sprite_operand(e);
  FilesState& f = files(e);
  if (!write_sprite_file(write_file_sink(f), s)) f.error = true;
}

// ---- the tables ----

using C = Category;
using NC = NumberCoding;
using TL = TextLayout;

using rules::none;
using rules::unary;

// The last argument is the coding that param() returns, which lets one handler serve ten elements.
// It also decides how many bytes are consumed, so a wrong entry would shift everything read after
// it.
const Rule kNumberRules[] = {
    none(481, R(number_read_pos)), none(482, R(number_write_pos)), none(508, R(number_file_size)),
    none(510, R(number_text_len)),
    none(466, R(number_read), int32_t(NC::int8)),    none(467, R(number_read), int32_t(NC::uint8)),
    none(468, R(number_read), int32_t(NC::int16)),   none(469, R(number_read), int32_t(NC::uint16)),
    none(514, R(number_read), int32_t(NC::int24)),   none(515, R(number_read), int32_t(NC::uint24)),
    none(470, R(number_read), int32_t(NC::int32)),   none(471, R(number_read), int32_t(NC::uint32)),
    none(472, R(number_read), int32_t(NC::float32)), none(473, R(number_read), int32_t(NC::float64)),
};

const Rule kLogicRules[] = {
    none(509, R(logic_file_error)),
    none(729, R(logic_unicode)),
};

// Names carry no parameter; the three text elements differ only in their layout.
const Rule kTextRules[] = {
    none(448, R(text_read_name)),
    none(449, R(text_write_name)),
    none(474, R(text_read), int32_t(TL::zero_ended)),
    none(475, R(text_read), int32_t(TL::line)),
    none(476, R(text_read), int32_t(TL::fixed)),
};

const Rule kPictureRules[] = {none(477, R(picture_read))};
const Rule kBackgroundRules[] = {none(478, R(background_read))};
const Rule kSpriteRules[] = {none(632, R(sprite_read))};

// Numbers are shared with the function tables above. A shared number must carry the same coding or
// layout in both, or a value written with 468 would not read back with 468. The category given
// must match what the handler runs: C::text for run_text, C::logic for run_logic.
const Rule kCommandRules[] = {
    unary(448, R(exec_read_name), C::text),
    unary(449, R(exec_write_name), C::text),
    unary(481, R(exec_read_pos), C::number),
    unary(482, R(exec_write_pos), C::number),
    unary(508, R(exec_file_size), C::number),
    unary(509, R(exec_file_error), C::logic),
    unary(510, R(exec_text_len), C::number),
    unary(729, R(exec_unicode), C::logic),
    unary(466, R(exec_write_number), C::number, int32_t(NC::int8)),
    unary(467, R(exec_write_number), C::number, int32_t(NC::uint8)),
    unary(468, R(exec_write_number), C::number, int32_t(NC::int16)),
    unary(469, R(exec_write_number), C::number, int32_t(NC::uint16)),
    unary(514, R(exec_write_number), C::number, int32_t(NC::int24)),
    unary(515, R(exec_write_number), C::number, int32_t(NC::uint24)),
    unary(470, R(exec_write_number), C::number, int32_t(NC::int32)),
    unary(471, R(exec_write_number), C::number, int32_t(NC::uint32)),
    unary(472, R(exec_write_number), C::number, int32_t(NC::float32)),
    unary(473, R(exec_write_number), C::number, int32_t(NC::float64)),
    unary(474, R(exec_write_text), C::text, int32_t(TL::zero_ended)),
    unary(475, R(exec_write_text), C::text, int32_t(TL::line)),
    unary(476, R(exec_write_text), C::text, int32_t(TL::fixed)),
    unary(477, R(exec_picture_write), C::picture),
    unary(478, R(exec_background_write), C::background),
    unary(632, R(exec_sprite_write), C::sprite),
};

// The category separates the two forms of one number: 481 under number reads the position, under
// command sets it.
const RuleSet kSets[] = {
    {C::number, kNumberRules}, {C::logic, kLogicRules},           {C::text, kTextRules},
    {C::picture, kPictureRules}, {C::background, kBackgroundRules}, {C::sprite, kSpriteRules},
    {C::command, kCommandRules},
};

}  // namespace

// The tables are constants at namespace scope, so the returned span stays valid for the whole run.
std::span<const RuleSet> file_rules() { return kSets; }

}  // namespace velmo
