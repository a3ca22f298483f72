// What the engine takes from the Unicode library (ICU): the characters of the Windows code
// pages, case mapping in a language and collation. The library lives in the module
// velmo-icu.so, opened on the first character outside ASCII, case mapping or text
// comparison, so that runs of plain ASCII programs never load it.
#pragma once
#include <cstdint>

#include "platform/backend_module.hpp"

namespace velmo {

struct CodePageTables;

struct UnicodeLibraryTable {
  // Fills to_unicode, from_unicode and substitution of a code page ("windows-N"; 874 as
  // "windows-874-2000"); false, `t` untouched, when there is no single-byte converter for it.
  bool (*code_page_tables)(int code_page, CodePageTables& t);
  // Each byte's character, 0xFFFF for a byte the code page leaves undefined; false when
  // there is no converter for the code page.
  bool (*strict_code_page)(int code_page, uint32_t (&to_unicode)[256]);
  // One unit's case in the language of `locale`; a mapping that would change the number of
  // units (German sharp s to "SS") gives the simple one.
  char16_t (*map_case)(char16_t unit, const char* locale, bool to_upper);
  // The language's collator: null when it cannot be opened; compare gives -1, 0 or 1.
  void* (*collator_open)(const char* locale);
  int (*collator_compare)(void* collator, const char16_t* a, int32_t na, const char16_t* b, int32_t nb);
  void (*collator_close)(void* collator);
};

// The module's table, null when it cannot be opened.
inline const UnicodeLibraryTable* unicode_library() {
  return static_cast<const UnicodeLibraryTable*>(backend_table("icu"));
}

}  // namespace velmo
