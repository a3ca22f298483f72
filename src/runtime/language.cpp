/*
 * Links a language to its code page, character set and built-in messages. A locale name from the
 * environment is cut down to a primary language identifier, language_row finds the table row for
 * it, and select_language copies that row into the caller's settings. An unknown locale yields 0
 * and an identifier without a row yields -1. The tables are constant, so nothing but the passed
 * settings changes.
 */
#include "runtime/language.hpp"

#include <cstdlib>
#include <cstring>

namespace velmo {
namespace {

// Each set is stored in the code page of the rows that use it (1250 for the Czech,
// Polish and Slovak sets, 1252 for the others); the out-of-memory message in UTF-8, as it
// is shown, since converting it could need memory there is no more of.
const LanguageMessages kEnglish{
    "Cancel", "All files", "Insufficient Memory",
    "Sorry, this program will be terminated due to the insufficient memory!"};
// The literal is split after \x9A because a hex escape takes in every hex digit that follows, and
// the next letter, e, is one.
const LanguageMessages kCzech{
    "Storno", "V\x9A" "echny soubory", "Nedostatek paměti",
    "Lituji, program bude ukončen z důvodu nedostatku paměti!"};
const LanguageMessages kGerman{
    "Abbrechen", "Alle Dateien", "Speicherplatzmangel",
    "Ich bedauere, das Programm wird wegen Speicherplatzmangel beendet!"};
const LanguageMessages kPolish{
    "Anuluj", "Wszystkie pliki", "Brak pamięci",
    "Żałuję, program będzie zakończony z powodu braku pamięci!"};
const LanguageMessages kSlovak{
    "Storno", "V\x9A" "etky s\xFA" "bory", "Nedostatok pamäti",
    "Ľutujem, program bude ukončený z dôvodu nedostatku pamäti!"};

struct LocaleName {
  const char* code;
  int32_t id;
};

// ISO 639-1 codes and their primary language identifiers.
constexpr LocaleName kLocaleNames[] = {
    {"ar", 1},  {"bg", 2},  {"ca", 3},  {"zh", 4},  {"cs", 5},  {"da", 6},  {"de", 7},
    {"el", 8},  {"en", 9},  {"es", 10}, {"fi", 11}, {"fr", 12}, {"he", 13}, {"hu", 14},
    {"is", 15}, {"it", 16}, {"ja", 17}, {"ko", 18}, {"nl", 19}, {"nb", 20}, {"nn", 20},
    {"no", 20}, {"pl", 21}, {"pt", 22}, {"ro", 24}, {"ru", 25}, {"hr", 26}, {"sr", 26},
    {"bs", 26}, {"sk", 27}, {"sq", 28}, {"sv", 29}, {"th", 30}, {"tr", 31}, {"ur", 32},
    {"id", 33}, {"uk", 34}, {"be", 35}, {"sl", 36}, {"et", 37}, {"lv", 38}, {"lt", 39},
};

}  // namespace

// Row order matters: kDefaultLanguageRow is an index, so the row for identifier 9 must stay at
// index 5.
const LanguageRow kLanguageTable[kLanguageCount] = {
    {2, 1251, 204, &kEnglish},  {5, 1250, 238, &kCzech},    {6, 1252, 0, &kEnglish},
    {7, 1252, 0, &kGerman},     {8, 1253, 161, &kEnglish},  {9, 1252, 0, &kEnglish},
    {10, 1252, 0, &kEnglish},   {11, 1257, 186, &kEnglish}, {12, 1252, 0, &kEnglish},
    {14, 1250, 238, &kEnglish}, {15, 1257, 186, &kEnglish}, {16, 1252, 0, &kEnglish},
    {19, 1252, 0, &kEnglish},   {20, 1257, 186, &kEnglish}, {21, 1250, 238, &kPolish},
    {22, 1252, 0, &kEnglish},   {24, 1251, 204, &kEnglish}, {25, 1251, 204, &kEnglish},
    {26, 1250, 238, &kEnglish}, {27, 1250, 238, &kSlovak},  {28, 1253, 161, &kEnglish},
    {29, 1257, 186, &kEnglish}, {31, 1254, 162, &kEnglish},
};

int32_t charset_of_code_page(int32_t code_page) {
  switch (code_page) {
    case 1250: return 238;
    case 1251: return 204;
    case 1252: return 0;
    case 1253: return 161;
    case 1254: return 162;
    case 1256: return 178;
    case 1257: return 186;
    default: return 1;
  }
}

int language_row(int32_t id) {
  for (int i = 0; i < kLanguageCount; ++i)
    if (kLanguageTable[i].id == id) return i;
  return -1;
}

void select_language(LanguageSettings& s, int row) {
  // Catches the -1 of language_row too, so a failed lookup selects English. start_index and
  // system_charset are left as they were.
  if (row < 0 || row >= kLanguageCount) row = kDefaultLanguageRow;
  const LanguageRow& r = kLanguageTable[row];
  s.current_index = row;
  s.current_id = r.id;
  s.code_page = r.code_page;
  s.current_charset = r.charset;
}

int32_t language_id_of_locale(std::string_view locale) {
  size_t n = 0;
  while (n < locale.size() && locale[n] >= 'a' && locale[n] <= 'z') ++n;
  // "de_DE.UTF-8" stops at the underscore with n = 2 and looks up "de", giving 7; "C" and "POSIX"
  // start with a capital, so n is 0.
  if (n < 2 || n > 3) return 0;
  std::string_view code = locale.substr(0, n);
  for (const LocaleName& l : kLocaleNames)
    if (code == l.code) return l.id;
  return 0;
}

int32_t user_language_id() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // The first variable that is set and not empty decides, even if it names no known language:
    // LC_ALL=C gives 0 without a look at LANG.
    if (v && *v) return language_id_of_locale(v);
  }
  return 0;
}

}  // namespace velmo
