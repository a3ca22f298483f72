// Choosing each program text among the language blocks of TEXT.
#include <cstring>

#include "loader/program.hpp"
#include "runtime/engine.hpp"
#include "values/text.hpp"

namespace velmo {
namespace {

struct Cursor {
  const uint8_t* bytes = nullptr;  // null: the row has no block, or its block was cut short
  int32_t length = 0;
  // A text of length zero counts as missing too, so an empty translation falls back to another
  // language.
  bool usable() const { return bytes != nullptr && length > 0; }
};

bool valid_row(int row) { return row >= 0 && row < kLanguageCount; }

bool row_has_block(const ProgramState& ps, int row) {
  return valid_row(row) && ps.row_block[row] >= 0 && ps.row_block[row] < int32_t(ps.blocks.size());
}

// Any miss gives an unusable Cursor, so the caller can simply try the next row.
Cursor cursor(const ProgramState& ps, int row, int32_t serial) {
  if (!row_has_block(ps, row)) return {};
  const TextBlock& b = ps.blocks[size_t(ps.row_block[row])];
  if (serial < 0 || serial >= int32_t(b.text.size()) || serial >= int32_t(b.length.size())) return {};
  return {b.text[size_t(serial)], b.length[size_t(serial)]};
}

}  // namespace

Text select_text(const Engine& e, int32_t serial) {
  const ProgramState& ps = e.program;
  const int current = e.rt.language.current_index;
  // Without a block for the current row this starts at the default row; the next line covers a
  // block that exists but lacks this text.
  Cursor c = cursor(ps, row_has_block(ps, current) ? current : ps.default_row, serial);
  if (!c.usable()) c = cursor(ps, ps.default_row, serial);
  for (int row = 0; row < kLanguageCount && !c.usable(); ++row) c = cursor(ps, row, serial);

  Text t;
  if (c.usable()) {
    TextObject* o = new_text_object(nullptr, c.length, c.length);
    char* out = o->bytes();
    if (ps.scrambled) {
      // The difference wraps modulo 256: key 5 and byte 250 give -245, stored as 11.
      for (int32_t i = 0; i < c.length; ++i) out[i] = char(uint8_t(ps.scramble_key - c.bytes[i]));
    } else {
      std::memcpy(out, c.bytes, size_t(c.length));
    }
    t = Text::adopt(o);
  }
  // Set even on an empty text, since set_language finds the list entries to replace by their
  // serial.
  t.set_serial(serial);
  return t;
}

}  // namespace velmo
