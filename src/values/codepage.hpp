// The code page and language that text bytes are read in.
//
// Engine texts are single-byte strings in the code page of the current
// language. This module keeps the process-wide setting and everything derived
// from it: byte <-> UTF-16 tables (one UTF-16 unit per byte, both ways), UTF-8
// for the platform boundary, case tables and the collator of the language.
// The tables are built on first use, with the Unicode library (platform/unicode.hpp), and
// then only read.
//
// Supported code pages are the single-byte Windows ones (874, 1250 to 1258);
// 0 or any other value means 1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo {

class Text;

// Takes effect for every later conversion, comparison and case mapping.
// language_id is a Windows primary language identifier (9 English, 7 German,
// 5 Czech, 21 Polish, 27 Slovak, 12 French, ...).
void set_text_code_page(int code_page, int language_id);

int text_code_page();           // the code page in use (after the fallback)
int text_language_id();         // as given
const char* text_locale_name(); // the locale chosen for the language ("en" when unknown)

// The locale name for a Windows primary language identifier, or null.
const char* locale_for_language(int language_id);

struct CodePageTables {
  char16_t to_unicode[256];      // byte -> UTF-16 unit
  uint8_t from_unicode[65536];   // UTF-16 unit -> byte (substitution byte when unmapped)
  uint8_t upper[256];            // case mapping of the language, byte to byte
  uint8_t lower[256];
  uint8_t substitution;          // the converter's byte for unmapped units
  char utf8[256][3];             // byte -> UTF-8 (1 to 3 bytes)
  uint8_t utf8_length[256];
};

namespace codepage_detail {
extern const CodePageTables* g_tables;
const CodePageTables& build_default_tables();
}  // namespace codepage_detail

// The tables of the current setting (built on first use: 1252, English).
inline const CodePageTables& code_page_tables() {
  const CodePageTables* tables = codepage_detail::g_tables;
  return tables != nullptr ? *tables : codepage_detail::build_default_tables();
}

inline char16_t byte_to_utf16(uint8_t byte) { return code_page_tables().to_unicode[byte]; }
inline uint8_t utf16_to_byte(char16_t unit) { return code_page_tables().from_unicode[unit]; }

// n bytes to n units / n units to n bytes.
void bytes_to_utf16(const char* bytes, int32_t n, char16_t* units);
void utf16_to_bytes(const char16_t* units, int32_t n, char* bytes);

// Platform boundary (console, window titles, file names).
std::string bytes_to_utf8(std::string_view bytes);
std::string to_utf8(const Text& text);
// One byte per character; characters the code page lacks and malformed
// sequences give the substitution byte.
Text text_from_utf8(std::string_view utf8);

// Collation of the current language: negative, 0 or positive; `ok` is false
// when the comparison could not be made.
int collate_bytes(const char* a, int32_t na, const char* b, int32_t nb, bool* ok);

}  // namespace velmo
