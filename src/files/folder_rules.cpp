// Elements of folders, disks and programs. Text operands that name files are trimmed
// first, except those of dir_current and disk_label.
#include "console/console.hpp"
#include "exec/run.hpp"
#include "files/aliases.hpp"
#include "files/file_rules.hpp"
#include "files/folders.hpp"
#include "files/programs.hpp"
#include "runtime/engine.hpp"

#include "compiler/rule_builders.hpp"

namespace velmo {
namespace {

using C = Category;

// Spaces around a name are dropped, so " a.txt " and "a.txt" mean the same file.
Text trimmed_operand(Engine& e) {
  Text t;
  run_text(e, t);
  t.trim_left();
  t.trim_right();
  return t;
}
// For operands in which outer spaces are kept, such as a disk label or a command line.
Text operand(Engine& e) {
  Text t;
  run_text(e, t);
  return t;
}

// Parameter: which of file_create, dir_create, file_delete.
enum PathOp : int32_t { kCreate, kDirCreate, kDelete };
bool path_op(Engine& e) {
  // The parameter is read before the operand runs, as in the other handlers here that take both.
  const int32_t op = own_item(e).param;
  const Text t = trimmed_operand(e);
  switch (op) {
    case kCreate: return file_create(e.files, t);
    case kDirCreate: return dir_create(e.files, t);
    // Deletion is the default branch, so a new PathOp value needs its own case above or it would
    // delete the named file.
    default: return file_delete(e.files, t);
  }
}
// The command form does the same work and drops the result, so a program that wants to know the
// outcome uses the logic form.
void exec_path_op(Engine& e) { path_op(e); }
bool logic_exists(Engine& e) { return file_exists(e.files, trimmed_operand(e)); }

void text_dir_current(Engine& e, Text& out) { out = dir_current(e.files); }
void exec_dir_current(Engine& e) { dir_change(e.files, operand(e)); }

double number_disk_size(Engine& e) { return disk_size(e.files); }
double number_disk_free(Engine& e) { return disk_free(e.files); }
double number_disk_serial(Engine& e) { return disk_serial(e.files); }
double number_disk_type(Engine& e) { return disk_type(e.files); }
void text_disk_label(Engine& e, Text& out) { out = disk_label(e.files); }
void exec_disk_label(Engine& e) { disk_label_set(e.files, operand(e)); }

// There is no operand: the call gets only the files state, where the names of the read file and
// the write file are kept.
bool logic_copy(Engine& e) { return file_copy(e.files); }
bool logic_move(Engine& e) { return file_move(e.files); }
void exec_copy(Engine& e) { file_copy(e.files); }
void exec_move(Engine& e) { file_move(e.files); }

// Parameter: the attribute bit.
bool logic_attribute(Engine& e) { return attribute_test(e.files, uint32_t(own_item(e).param)); }
void exec_attribute(Engine& e) {
  // The table entry supplies the attribute to change and the operand supplies its new state, on or
  // off.
  const uint32_t bit = uint32_t(own_item(e).param);
  attribute_set(e.files, bit, run_logic(e));
}

// Parameter: which time.
double number_file_time(Engine& e) { return file_time_get(e.files, FileTime(own_item(e).param)); }
void exec_file_time(Engine& e) {
  // The cast relies on the table entries being made from FileTime values, as those for 462 to 464
  // are.
  const FileTime which = FileTime(own_item(e).param);
  file_time_set(e.files, which, run_number(e));
}

void text_file_list(Engine& e, Text& out) { out = file_list(e.files, operand(e)); }
// The form without an operand passes an empty text, so file_list can't tell it from an operand
// that is empty.
void text_file_list_all(Engine& e, Text& out) { out = file_list(e.files, Text()); }

void text_alias(Engine& e, Text& out) {
  // Two language ids are passed, the current one and the one the run started with. The second is
  // kept as an index and has to be looked up in the table, unlike current_id.
  out = file_alias_get(e.files, e.rt.language.current_id, kLanguageTable[e.rt.language.start_index].id);
}
// Setting takes only the current language; the start language plays no part here.
void exec_alias(Engine& e) { file_alias_set(e.files, e.rt.language.current_id, trimmed_operand(e)); }

// The console's title again, which a child sharing the console may have changed.
void retitle_console(Engine& e) {
  // Without a console or a caption hook there is no title to restore, and calling an empty hook
  // must be avoided.
  if (!console_is_on(e) || !e.console.hooks.caption) return;
  Text caption;
  e.console.hooks.caption(e, caption);
  console_set_title(e, caption);
}
double run_program(Engine& e, bool wait) {
  const Text command = operand(e);
  // The result is kept while the title is restored, which happens whether or not the call waited.
  const double result = run_command_line(e.files, command, wait);
  retitle_console(e);
  return result;
}
void exec_program(Engine& e) { run_program(e, false); }
void exec_wait(Engine& e) { run_program(e, true); }
// Same run as exec_wait, but the result goes back to the program.
double number_exec_wait(Engine& e) { return run_program(e, true); }

using rules::none;
using rules::unary;

// The parameter picks the operation for 439 to 441 and the attribute bit for 454 to 461. Copy and
// move need neither operand nor parameter.
const Rule kLogicRules[] = {
    unary(439, R(path_op), C::text, kCreate),
    unary(440, R(path_op), C::text, kDirCreate),
    unary(441, R(path_op), C::text, kDelete),
    unary(442, R(logic_exists), C::text),
    none(450, R(logic_copy)),
    none(451, R(logic_move)),
    none(454, R(logic_attribute), int32_t(kAttrReadOnly)),
    none(455, R(logic_attribute), int32_t(kAttrHidden)),
    none(456, R(logic_attribute), int32_t(kAttrSystem)),
    none(457, R(logic_attribute), int32_t(kAttrDirectory)),
    none(458, R(logic_attribute), int32_t(kAttrArchive)),
    none(459, R(logic_attribute), int32_t(kAttrTemporary)),
    none(460, R(logic_attribute), int32_t(kAttrCompressed)),
    none(461, R(logic_attribute), int32_t(kAttrOffline)),
};

// Of the two program elements, only 583, the waiting one, has a number form; 582 exists as a
// command alone.
const Rule kNumberRules[] = {
    none(444, R(number_disk_size)),
    none(445, R(number_disk_free)),
    none(447, R(number_disk_serial)),
    none(511, R(number_disk_type)),
    none(462, R(number_file_time), int32_t(FileTime::create)),
    none(463, R(number_file_time), int32_t(FileTime::access)),
    none(464, R(number_file_time), int32_t(FileTime::write)),
    unary(583, R(number_exec_wait), C::text),
};

const Rule kTextRules[] = {
    none(443, R(text_dir_current)),
    none(446, R(text_disk_label)),
    {.id = 642, .form = Form::optional, .fn = R(text_file_list), .fn1 = R(text_file_list_all), .operand = C::text},
    none(751, R(text_alias)),
};

// Attributes 457, 459, 460 and 461 are absent here, so they can be tested but not set. The other
// numbers shared with the tables above must keep the same parameter, or testing and setting 455
// would touch different bits.
const Rule kCommandRules[] = {
    unary(439, R(exec_path_op), C::text, kCreate),
    unary(440, R(exec_path_op), C::text, kDirCreate),
    unary(441, R(exec_path_op), C::text, kDelete),
    unary(443, R(exec_dir_current), C::text),
    unary(446, R(exec_disk_label), C::text),
    none(450, R(exec_copy)),
    none(451, R(exec_move)),
    unary(454, R(exec_attribute), C::logic, int32_t(kAttrReadOnly)),
    unary(455, R(exec_attribute), C::logic, int32_t(kAttrHidden)),
    unary(456, R(exec_attribute), C::logic, int32_t(kAttrSystem)),
    unary(458, R(exec_attribute), C::logic, int32_t(kAttrArchive)),
    unary(462, R(exec_file_time), C::number, int32_t(FileTime::create)),
    unary(463, R(exec_file_time), C::number, int32_t(FileTime::access)),
    unary(464, R(exec_file_time), C::number, int32_t(FileTime::write)),
    unary(751, R(exec_alias), C::text),
    unary(582, R(exec_program), C::text),
    unary(583, R(exec_wait), C::text),
};

// A number may appear in two sets, as 443 does under text and command, and the category tells the
// forms apart.
const RuleSet kSets[] = {
    {C::logic, kLogicRules},
    {C::number, kNumberRules},
    {C::text, kTextRules},
    {C::command, kCommandRules},
};

}  // namespace

std::span<const RuleSet> folder_rules() { return kSets; }

}  // namespace velmo
