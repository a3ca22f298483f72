// Code pages, case mapping and collation in the web build, from the browser itself (no
// ICU data in the page): each code page's characters from TextDecoder, case mapping from
// toLocaleUpperCase/toLocaleLowerCase, collation from Intl.Collator (web_library.js).
#include <cstdint>

#include "platform/unicode.hpp"
#include "platform/web/web_tables.hpp"
#include "values/codepage.hpp"

extern "C" {
// Each byte's character in windows-N, 0xFFFF where the code page leaves the byte
// undefined; 0 when the browser has no decoder for it.
int velmo_web_code_page(int code_page, uint32_t* to_unicode);
int velmo_web_map_case(int unit, const char* locale, int to_upper);
int velmo_web_collator_open(const char* locale);
int velmo_web_collator_compare(int collator, const char16_t* a, int na, const char16_t* b, int nb);
void velmo_web_collator_close(int collator);
}

namespace velmo {
namespace {

bool strict_code_page(int code_page, uint32_t (&to_unicode)[256]) {
  return velmo_web_code_page(code_page, to_unicode) != 0;
}

bool code_page_tables(int code_page, CodePageTables& t) {
  uint32_t units[256];
  if (!strict_code_page(code_page, units)) return false;
  t.substitution = 0x1A;
  // A byte the code page leaves undefined reads as the control character of its value,
  // as the desktop's converter gives it.
  for (int b = 0; b < 256; ++b) t.to_unicode[b] = char16_t(units[b] == 0xFFFF ? uint32_t(b) : units[b]);
  for (int u = 0; u < 65536; ++u) t.from_unicode[u] = t.substitution;
  for (int b = 255; b >= 0; --b) t.from_unicode[t.to_unicode[b]] = uint8_t(b);
  return true;
}

char16_t map_case(char16_t unit, const char* locale, bool to_upper) {
  return char16_t(velmo_web_map_case(unit, locale, to_upper ? 1 : 0));
}

// Collators are numbered from 1 on the JavaScript side.
void* collator_open(const char* locale) {
  const int id = velmo_web_collator_open(locale);
  return id > 0 ? reinterpret_cast<void*>(uintptr_t(id)) : nullptr;
}
int collator_compare(void* collator, const char16_t* a, int32_t na, const char16_t* b, int32_t nb) {
  return velmo_web_collator_compare(int(reinterpret_cast<uintptr_t>(collator)), a, na, b, nb);
}
void collator_close(void* collator) { velmo_web_collator_close(int(reinterpret_cast<uintptr_t>(collator))); }

const UnicodeLibraryTable kTable = {code_page_tables, strict_code_page, map_case,
                                    collator_open,    collator_compare, collator_close};

}  // namespace

const void* web_unicode_table() { return &kTable; }

}  // namespace velmo
