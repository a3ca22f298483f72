// Languages the engine knows: the language table, the code page mapping and the
// current-language settings that texts, fonts and dialogs follow.
#pragma once
#include <cstdint>
#include <string_view>

namespace velmo {

constexpr int kLanguageCount = 23;
constexpr int kDefaultLanguageRow = 5;  // English, identifier 9

// The texts the engine itself shows, in the row's code page; the out-of-memory message in
// UTF-8.
struct LanguageMessages {
  const char* cancel;
  const char* all_files;
  const char* out_of_memory_caption;  // UTF-8
  const char* out_of_memory_text;     // UTF-8
};

struct LanguageRow {
  int32_t id;         // primary language identifier
  int32_t code_page;  // code page of the language's texts
  int32_t charset;    // character set used when fonts are created
  const LanguageMessages* messages;
};

extern const LanguageRow kLanguageTable[kLanguageCount];

// The five settings plus the code page; start-up fills them, the set-language and
// code page commands change the current ones.
struct LanguageSettings {
  int32_t start_index = kDefaultLanguageRow;
  int32_t system_charset = 1;
  int32_t current_index = kDefaultLanguageRow;
  int32_t current_id = 9;
  int32_t current_charset = 1;
  int32_t code_page = 0;
};

// Character set of a code page (1 for any code page without one of its own).
int32_t charset_of_code_page(int32_t code_page);

// Row of a language identifier, or -1.
int language_row(int32_t id);

// Makes `row` the current language: identifier, code page and character set.
void select_language(LanguageSettings& s, int row);

// The primary language identifier of a POSIX locale name such as "de_DE.UTF-8",
// or 0 when it names no language we know ("C", "POSIX", empty).
int32_t language_id_of_locale(std::string_view locale);

// The user's language: LC_ALL, then LC_MESSAGES, then LANG.
int32_t user_language_id();

}  // namespace velmo
