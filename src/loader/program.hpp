// The loaded program: the three element arrays with their run-time records, and the
// state of text selection across language blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "loader/element.hpp"
#include "runtime/language.hpp"

namespace velmo {

struct Engine;
class Text;

// Called by set_language for every program text it selects again, so that texts held
// outside the Text list (the main window's caption and status line) can follow: the
// holder compares `serial` with the serial of the text it shows.
using TextReplacedHook = void (*)(Engine& e, int32_t serial, const Text& text);

// One per element, parallel to its array.
struct ElementRecord {
  int32_t parent = -1;        // -1 at the top level
  int32_t size = 1;           // subtree size, itself included
  int32_t data_index = -1;    // the element's, rewritten for list members and sprite properties
  int32_t list_index = -1;    // list-state entry of the list it is or belongs to
  int32_t local_offset = -1;  // LOCAL: distance from the end of its typed list
  int32_t list_ordinal = -1;  // LOCAL: list number within its function, counted from the last
  int32_t code_start = -1;    // PROGRAM top level: first item compiled for it
};

struct ElementArray {
  std::vector<Element> el;  // copied out of the container: its records may be unaligned
  std::vector<ElementRecord> rec;
  int32_t count() const { return int32_t(el.size()); }
  bool valid(int32_t i) const { return i >= 0 && i < count(); }
};

// One language block of the TEXT buffer: where each of its texts lies in the container.
struct TextBlock {
  int32_t language_id = 0;
  std::vector<const uint8_t*> text;  // count entries; null where the block was cut short
  std::vector<int32_t> length;
};

struct ProgramState {
  ElementArray global, local, program;

  // Text selection (the language table's text pointers are rows -> blocks here).
  std::vector<TextBlock> blocks;
  int32_t row_block[kLanguageCount];  // block of each language row, -1 for none
  int32_t default_row = kDefaultLanguageRow;
  int32_t text_count = 0;             // texts per language
  bool scrambled = false;
  uint8_t scramble_key = 0;

  TextReplacedHook on_text_replaced = nullptr;  // set by the window code; may stay null

  // Why the program cannot run, empty when it can: an element that lies deeper than the
  // nesting budget (runtime/checked_size.hpp), which the compiler and the executor would
  // follow by recursion past the end of the stack. The run ends as for a bad container.
  std::string refused;

  ProgramState() {
    for (int32_t& b : row_block) b = -1;
  }
};

// Loads the container of `e.rt` into the typed lists and element arrays. A program that
// cannot run is loaded as far as it goes, with `e.program.refused` saying why.
void load_program(Engine& e);

// The element literal value of a number literal (characters of its children, else its
// caption), as a Number.
double element_literal_value(const Engine& e, const ElementArray& arr, int32_t index);

// The program's caption: the name of its main function in the current language, the
// caption of the first GLOBAL element whose definition is LOCAL element 0 (the LOCAL
// element's own caption is empty in many containers). It titles the window, and through
// it the console, and it tells network games of this program from others. Empty when
// there is no such element; the result carries its serial for language switches.
Text program_caption(const Engine& e);

// The set-language command (397): switches texts to another language's.
void set_language(Engine& e, double language_id);

// Program text `serial` (0 <= serial < text_count) in the current language, falling
// back to the default language and then to the first language of the table that has
// it; an empty text when none has. The result carries the serial. Every language's
// texts stand in the same order, so the serial alone says where each one lies.
Text select_text(const Engine& e, int32_t serial);

}  // namespace velmo
