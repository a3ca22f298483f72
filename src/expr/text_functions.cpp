#include "expr/text_functions.hpp"

#include "exec/run.hpp"
#include "expr/conversions.hpp"
#include "values/text.hpp"

namespace velmo::expr {

void text_const(Engine& e, Text& out) { out.assign(e.values.texts.element(own_item(e).param)); }

void text_add(Engine& e, Text& out) {
  int32_t left = own_item(e).param;
  // The first operand goes straight into the result; the first append makes it the
  // result's own copy, as appending to an empty result would.
  run_text(e, out);
  Text next;
  for (; left > 0; --left) {
    run_text(e, next);
    out.append(next);
  }
}

void text_add1(Engine& e, Text& out) { run_text(e, out); }

void text_format(Engine& e, Text& out) { out.assign_number(run_number(e)); }

void text_left(Engine& e, Text& out) {
  const int32_t n = to_integer(run_number(e));
  Text t;
  run_text(e, t);
  out = t.left(n);
}

void text_from(Engine& e, Text& out) {
  const int32_t i = to_integer(run_number(e));
  Text t;
  run_text(e, t);
  out = t.middle(i, t.length());
}

void text_mid(Engine& e, Text& out) {
  const int32_t i = to_integer(run_number(e));
  const int32_t n = to_integer(run_number(e));
  Text t;
  run_text(e, t);
  out = t.middle(i, n);
}

void text_line(Engine& e, Text& out) {
  const int32_t k = to_integer(run_number(e));
  Text t;
  run_text(e, t);
  out = t.line(k);
}

// Case conversion works on the result slot after making it unique, so other holders
// of the operand's text keep theirs.
void text_lower(Engine& e, Text& out) {
  run_text(e, out);
  out.lower();
}

void text_upper(Engine& e, Text& out) {
  run_text(e, out);
  out.upper();
}

void char_text(Engine& e, Text& out) {
  out.assign_byte(static_cast<uint8_t>(to_integer(run_number(e))));
}

void text_2digits(Engine& e, Text& out) {
  int32_t n = to_integer(run_number(e));
  n = n < 0 ? 0 : n > 99 ? 99 : n;
  const char digits[2] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  out = Text::from_bytes(digits, 2);
}

void text_hex(Engine& e, Text& out) { out.assign_hex(to_integer_mod32(run_number(e))); }

void text_crlf(Engine&, Text& out) {
  static const Text crlf = Text::from_bytes("\r\n", 2);
  out.assign(crlf);
}

void text_empty(Engine&, Text& out) { out.reset(); }

}  // namespace velmo::expr
