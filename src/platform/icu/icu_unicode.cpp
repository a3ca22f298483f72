// The Unicode library's part of the code pages, case mapping and collation, through ICU.
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <vector>

#include "platform/unicode.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

// Returns a converter the caller must close, or null when ICU has none or the page is not
// single-byte.
UConverter* open_converter(int code_page) {
  char name[32];
  // Page 1252 gives "windows-1252", while 874 gives "windows-874-2000".
  std::snprintf(name, sizeof name, code_page == 874 ? "windows-%d-2000" : "windows-%d", code_page);
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) return nullptr;
  // The tables hold one byte per unit, so a double-byte page such as 932 cannot be represented and
  // is refused.
  if (ucnv_getMaxCharSize(converter) != 1) {  // one byte per unit or nothing
    ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

// Byte <-> UTF-16 through the converter.
void fill_conversion(CodePageTables& t, UConverter* converter) {
  // This default and the identity mapping below stay in force when the ICU calls that follow fail.
  t.substitution = 0x1A;
  for (int b = 0; b < 256; ++b) t.to_unicode[b] = static_cast<char16_t>(b);

  UErrorCode error = U_ZERO_ERROR;
  char sub[4];
  int8_t sub_length = sizeof sub;
  ucnv_getSubstChars(converter, sub, &sub_length, &error);
  if (U_SUCCESS(error) && sub_length == 1) t.substitution = static_cast<uint8_t>(sub[0]);

  char bytes[256];
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  UChar units[256];
  error = U_ZERO_ERROR;
  ucnv_reset(converter);
  const int32_t n = ucnv_toUChars(converter, units, 256, bytes, 256, &error);
  // Position b in the output belongs to byte b only if each byte gave one unit, hence the exact
  // count.
  if (U_SUCCESS(error) && n == 256) {
    for (int b = 0; b < 256; ++b) t.to_unicode[b] = units[b];
  }

  // Only the units the converter can map at all (round trips and fallbacks, a few hundred)
  // go through it; every other unit gives the substitution byte, as the converter would.
  for (int u = 0; u < 65536; ++u) t.from_unicode[u] = t.substitution;
  std::vector<UChar> all;
  error = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  ucnv_getUnicodeSet(converter, set, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &error);
  if (U_SUCCESS(error)) {
    // Each range is inclusive at both ends. The table has 65536 entries, so code points above
    // 0xFFFF are left out, and so are surrogates, which are not characters by themselves.
    for (int32_t r = 0, ranges = uset_getRangeCount(set); r < ranges; ++r) {
      UChar32 first = 0, last = -1;
      UErrorCode range_error = U_ZERO_ERROR;
      uset_getItem(set, r, &first, &last, nullptr, 0, &range_error);
      for (UChar32 u = first; u <= last && u <= 0xFFFF; ++u)
        if (!U16_IS_SURROGATE(u)) all.push_back(static_cast<UChar>(u));
    }
  }
  uset_close(set);
  std::vector<char> out(all.size() + 8);
  error = U_ZERO_ERROR;
  ucnv_reset(converter);
  // An empty list gives -1, which can never equal the size 0, so it takes the fallback branch
  // below.
  const int32_t m = all.empty() ? -1
                                : ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), all.data(),
                                                  static_cast<int32_t>(all.size()), &error);
  if (U_SUCCESS(error) && m == static_cast<int32_t>(all.size())) {
    // The equal count means one byte per unit, so out[k] is the byte for all[k].
    for (size_t k = 0; k < all.size(); ++k) t.from_unicode[all[k]] = static_cast<uint8_t>(out[k]);
  } else {
    // Inverts the byte table instead. Going down from 255 lets the lowest byte win when several
    // bytes decode to the same unit.
    for (int b = 255; b >= 0; --b) t.from_unicode[t.to_unicode[b]] = static_cast<uint8_t>(b);
  }
}

bool icu_code_page_tables(int code_page, CodePageTables& t) {
  UConverter* converter = open_converter(code_page);
  if (converter == nullptr) return false;
  fill_conversion(t, converter);
  ucnv_close(converter);
  return true;
}

// Decodes each byte by itself and marks those without a mapping as 0xFFFF, where fill_conversion
// would accept the converter's replacement. Returns false, with the array untouched, if the
// converter cannot be opened.
bool icu_strict_code_page(int code_page, uint32_t (&to_unicode)[256]) {
  char name[32];
  std::snprintf(name, sizeof name, "windows-%d", code_page);
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &err);
  if (U_FAILURE(err)) return false;
  for (int b = 0; b < 256; ++b) {
    to_unicode[b] = 0xFFFF;
    char in = char(b);
    UChar out[4];
    // ICU functions return at once when handed a failure code, so without this reset one undefined
    // byte would make all later ones fail too.
    err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    // The stop callback turns an undefined byte into an error instead of a replacement character.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &err);
    if (U_SUCCESS(err) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A) to_unicode[b] = out[0];
  }
  ucnv_close(cnv);
  return true;
}

char16_t icu_map_case(char16_t unit, const char* locale, bool to_upper) {
  // Half of a surrogate pair has no case of its own.
  if (U16_IS_SURROGATE(unit)) return unit;
  UChar out[4];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = to_upper ? u_strToUpper(out, 4, &unit, 1, locale, &error)
                             : u_strToLower(out, 4, &unit, 1, locale, &error);
  // The full mapping can grow: upper-casing U+00DF gives "SS", two units, which does not fit the
  // result. The simple one-to-one mapping below then applies, and it leaves U+00DF as it is. The
  // locale matters in the first step, as for the Turkish dotted i.
  if (U_SUCCESS(error) && n == 1) return out[0];
  return static_cast<char16_t>(to_upper ? u_toupper(unit) : u_tolower(unit));
}

// The caller owns the handle and must give it back to icu_collator_close. ICU's warnings, such as
// falling back to a default locale, do not count as failure.
void* icu_collator_open(const char* locale) {
  UErrorCode error = U_ZERO_ERROR;
  UCollator* c = ucol_open(locale, &error);
  if (U_FAILURE(error)) return nullptr;
  return c;
}

// Lengths are in UTF-16 units; ICU takes -1 for a NUL-terminated string.
int icu_collator_compare(void* collator, const char16_t* a, int32_t na, const char16_t* b, int32_t nb) {
  const UCollationResult r = ucol_strcoll(static_cast<UCollator*>(collator), a, na, b, nb);
  return r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
}

void icu_collator_close(void* collator) { ucol_close(static_cast<UCollator*>(collator)); }

// Filled by position, so the order must follow the fields of UnicodeLibraryTable.
const UnicodeLibraryTable kTable = {icu_code_page_tables, icu_strict_code_page, icu_map_case,
                                    icu_collator_open,    icu_collator_compare, icu_collator_close};

}  // namespace
}  // namespace velmo

// The module's one entry point (see platform/backend_module.hpp).
extern "C" __attribute__((visibility("default"))) const void* velmo_backend_table() { return &velmo::kTable; }
