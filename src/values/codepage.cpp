#include "values/codepage.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/unicode.hpp"
#include "values/text.hpp"
#include "values/utf8.hpp"

namespace velmo {

namespace {

struct LanguageLocale {
  int id;
  const char* locale;
};

// Windows primary language identifiers and the locales that collate and
// case-map like them.
constexpr LanguageLocale kLanguageLocales[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"},
    {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0a, "es"}, {0x0b, "fi"}, {0x0c, "fr"},
    {0x0d, "he"}, {0x0e, "hu"}, {0x0f, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"},
    {0x13, "nl"}, {0x14, "nb"}, {0x15, "pl"}, {0x16, "pt"}, {0x17, "rm"}, {0x18, "ro"},
    {0x19, "ru"}, {0x1a, "hr"}, {0x1b, "sk"}, {0x1c, "sq"}, {0x1d, "sv"}, {0x1e, "th"},
    {0x1f, "tr"}, {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"},
    {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x28, "tg"}, {0x29, "fa"}, {0x2a, "vi"},
    {0x2b, "hy"}, {0x2c, "az"}, {0x2d, "eu"}, {0x2f, "mk"}, {0x36, "af"}, {0x37, "ka"},
    {0x38, "fo"}, {0x39, "hi"}, {0x3e, "ms"}, {0x3f, "kk"}, {0x41, "sw"}, {0x43, "uz"},
    {0x44, "tt"}, {0x56, "gl"},
};

constexpr int kDefaultCodePage = 1252;

bool is_supported_code_page(int code_page) {
  return code_page == 874 || (code_page >= 1250 && code_page <= 1258);
}

struct CodePageSetting {
  int code_page = kDefaultCodePage;
  int language_id = 9;
  const char* locale = "en";
  const CodePageTables* tables = nullptr;  // of this setting, once built
  // Every setting's tables once built (a few at most), so that switching back is free.
  struct Built {
    int code_page, actual;  // as asked for, and after the fallback
    const char* locale;
    std::unique_ptr<CodePageTables> tables;
  };
  std::vector<Built> built;
  void* collator = nullptr;  // the Unicode library's, of this setting's language
  const UnicodeLibraryTable* collator_library = nullptr;  // the library it came from
  bool collator_tried = false;

  void close_collator() {
    if (collator != nullptr) collator_library->collator_close(collator);
    collator = nullptr;
    collator_tried = false;
  }
};

// Lives until the process ends: texts are compared and converted up to the last moment,
// and the library's module is never closed.
CodePageSetting& setting() {
  static CodePageSetting& s = *new CodePageSetting;
  return s;
}

// Single-byte code pages map into the BMP: at most three bytes each.
void fill_utf8(CodePageTables& t) {
  for (int b = 0; b < 256; ++b) t.utf8_length[b] = uint8_t(utf8_put(t.to_unicode[b], t.utf8[b]));
}

// Without the Unicode library bytes are taken as Latin-1, so that text still round-trips.
void fill_latin1(CodePageTables& t) {
  t.substitution = 0x1A;
  for (int b = 0; b < 256; ++b) t.to_unicode[b] = static_cast<char16_t>(b);
  for (int u = 0; u < 65536; ++u) t.from_unicode[u] = u < 256 ? static_cast<uint8_t>(u) : t.substitution;
}

// One unit's case: the language's through the library, else ASCII's.
char16_t map_case(const UnicodeLibraryTable* library, char16_t unit, const char* locale, bool to_upper) {
  if (library != nullptr) return library->map_case(unit, locale, to_upper);
  if (to_upper) return unit >= 'a' && unit <= 'z' ? char16_t(unit - 32) : unit;
  return unit >= 'A' && unit <= 'Z' ? char16_t(unit + 32) : unit;
}

// Byte-to-byte case tables; a byte whose mapped character the code page
// cannot hold stays as it is (the micro sign in 1252 has no upper case there).
void fill_case(CodePageTables& t, const char* locale, const UnicodeLibraryTable* library) {
  for (int b = 0; b < 256; ++b) {
    const char16_t u = t.to_unicode[b];
    const char16_t up = map_case(library, u, locale, true);
    const char16_t low = map_case(library, u, locale, false);
    const uint8_t ub = t.from_unicode[up];
    const uint8_t lb = t.from_unicode[low];
    t.upper[b] = t.to_unicode[ub] == up ? ub : static_cast<uint8_t>(b);
    t.lower[b] = t.to_unicode[lb] == low ? lb : static_cast<uint8_t>(b);
  }
}

void rebuild(CodePageSetting& s) {
  for (const CodePageSetting::Built& b : s.built)
    if (b.code_page == s.code_page && std::strcmp(b.locale, s.locale) == 0) {
      s.code_page = b.actual;
      s.tables = codepage_detail::g_tables = b.tables.get();
      return;
    }
  const int asked = s.code_page;
  auto tables = std::make_unique<CodePageTables>();
  const UnicodeLibraryTable* library = unicode_library();
  bool converted = library != nullptr && library->code_page_tables(s.code_page, *tables);
  if (!converted && s.code_page != kDefaultCodePage) {
    s.code_page = kDefaultCodePage;
    converted = library != nullptr && library->code_page_tables(s.code_page, *tables);
  }
  if (!converted) fill_latin1(*tables);
  fill_case(*tables, s.locale, library);
  fill_utf8(*tables);
  s.tables = codepage_detail::g_tables = tables.get();
  s.built.push_back({asked, s.code_page, s.locale, std::move(tables)});
}

void* collator() {
  CodePageSetting& s = setting();
  if (!s.collator_tried) {
    s.collator_tried = true;
    s.collator_library = unicode_library();
    s.collator = s.collator_library != nullptr ? s.collator_library->collator_open(s.locale) : nullptr;
  }
  return s.collator;
}

}  // namespace

namespace codepage_detail {

const CodePageTables* g_tables = nullptr;

const CodePageTables& build_default_tables() {
  CodePageSetting& s = setting();
  if (s.tables == nullptr) rebuild(s);
  return *s.tables;
}

}  // namespace codepage_detail

const char* locale_for_language(int language_id) {
  for (const LanguageLocale& entry : kLanguageLocales) {
    if (entry.id == language_id) return entry.locale;
  }
  return nullptr;
}

void set_text_code_page(int code_page, int language_id) {
  CodePageSetting& s = setting();
  const int wanted = is_supported_code_page(code_page) ? code_page : kDefaultCodePage;
  const char* locale = locale_for_language(language_id);
  if (locale == nullptr) locale = "en";
  const bool same = s.code_page == wanted && std::strcmp(s.locale, locale) == 0;
  s.language_id = language_id;
  if (same) return;
  s.code_page = wanted;
  s.locale = locale;
  // Built on first use: many runs never convert a character outside ASCII.
  s.tables = codepage_detail::g_tables = nullptr;
  s.close_collator();
}

int text_code_page() {
  code_page_tables();
  return setting().code_page;
}

int text_language_id() { return setting().language_id; }

const char* text_locale_name() { return setting().locale; }

void bytes_to_utf16(const char* bytes, int32_t n, char16_t* units) {
  const CodePageTables& t = code_page_tables();
  for (int32_t k = 0; k < n; ++k) units[k] = t.to_unicode[static_cast<uint8_t>(bytes[k])];
}

void utf16_to_bytes(const char16_t* units, int32_t n, char* bytes) {
  const CodePageTables& t = code_page_tables();
  for (int32_t k = 0; k < n; ++k) bytes[k] = static_cast<char>(t.from_unicode[units[k]]);
}


std::string bytes_to_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  const CodePageTables& t = code_page_tables();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    out.append(t.utf8[b], t.utf8_length[b]);
  }
  return out;
}

std::string to_utf8(const Text& text) { return bytes_to_utf8(text.view()); }

Text text_from_utf8(std::string_view utf8) {
  if (is_ascii(utf8)) return Text::from_string(utf8);
  const CodePageTables& t = code_page_tables();
  std::string bytes;
  bytes.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t length = utf8.size() > INT32_MAX ? INT32_MAX : static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t c = utf8_next(s, i, length);
    bytes.push_back(static_cast<char>(c >= 0 && c <= 0xFFFF ? t.from_unicode[c] : t.substitution));
  }
  return Text::from_string(bytes);
}

int collate_bytes(const char* a, int32_t na, const char* b, int32_t nb, bool* ok) {
  // The tables first: building them for the first time replaces the collator.
  (void)code_page_tables();
  void* c = collator();
  if (c == nullptr || na < 0 || nb < 0) {
    if (ok != nullptr) *ok = false;
    return 0;
  }
  constexpr int32_t kStack = 256;
  char16_t stack_a[kStack], stack_b[kStack];
  std::vector<char16_t> heap_a, heap_b;
  char16_t* ua = stack_a;
  char16_t* ub = stack_b;
  if (na > kStack) {
    heap_a.resize(static_cast<size_t>(na));
    ua = heap_a.data();
  }
  if (nb > kStack) {
    heap_b.resize(static_cast<size_t>(nb));
    ub = heap_b.data();
  }
  bytes_to_utf16(a, na, ua);
  bytes_to_utf16(b, nb, ub);
  if (ok != nullptr) *ok = true;
  return setting().collator_library->collator_compare(c, ua, na, ub, nb);
}

}  // namespace velmo
