// Display names of files per language, kept in "ALIASES.INI" beside the files: one
// section "LANGID n" per language (n its primary language identifier), one line
// "file name=display name" per file. The INI functions work on the file's bytes and
// leave every other line as it was.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "files/file_state.hpp"

namespace velmo {

// The value of `key` in `section` (both matched ignoring ASCII case), spaces around it
// removed; nothing when the section or key is missing.
std::optional<std::string> ini_get(std::string_view ini, std::string_view section, std::string_view key);
// The file with the key set (or removed when `value` is null): an existing line is
// replaced in place, a new one goes at the end of its section, a new section at the end.
std::string ini_set(std::string_view ini, std::string_view section, std::string_view key, const std::string* value);

// The read file's display name: the first non-empty alias in the current language, the
// system's language, English, then the other languages in table order; else the file's
// name without its extension. The empty text with the flag for an empty name.
Text file_alias_get(FilesState& f, int32_t current_language, int32_t system_language);
// Stores (an empty text removes) the write file's display name in the current language.
void file_alias_set(FilesState& f, int32_t current_language, const Text& alias);

}  // namespace velmo
