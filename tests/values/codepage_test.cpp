/*
 * Checks the code page and language setting for texts and the operations that read it: byte,
 * UTF-16 and UTF-8 conversion, case mapping and collation. Each test calls set_text_code_page with
 * a code page and a language id, then looks at the results. That setting is shared state which
 * outlives a test, so the order of calls matters and the fixture puts 1252 with language 9 back
 * afterwards.
 */
#include "values/codepage.hpp"

#include <gtest/gtest.h>

#include <string>

#include "values/text.hpp"

namespace velmo {
namespace {

using namespace std::string_literals;

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { set_text_code_page(1252, 9); }
};

std::string S(const Text& t) { return std::string(t.view()); }

TEST_F(CodePageTest, SettingAndFallback) {
  // Pairs of requested and effective code page: 0, 437, -5 and 65001 are not taken over but become
  // 1252.
  const std::pair<int, int> cases[] = {{1250, 1250}, {1251, 1251}, {1257, 1257}, {0, 1252}, {437, 1252}, {-5, 1252}, {65001, 1252}};
  for (auto [asked, used] : cases) {
    set_text_code_page(asked, 5);
    EXPECT_EQ(text_code_page(), used) << asked;
    // The language is kept even where the code page was replaced: 437 with language 5 still gives
    // "cs".
    EXPECT_STREQ(text_locale_name(), "cs");
  }
  set_text_code_page(1252, 17);
  EXPECT_STREQ(text_locale_name(), "ja");
  // An id without a locale keeps its value but takes the name "en".
  set_text_code_page(1252, 250);
  EXPECT_STREQ(text_locale_name(), "en");
  EXPECT_EQ(text_language_id(), 250);
  const std::pair<int, const char*> locales[] = {{9, "en"}, {7, "de"}, {5, "cs"}, {21, "pl"}, {27, "sk"}, {12, "fr"}, {31, "tr"}};
  for (auto [id, name] : locales) EXPECT_STREQ(locale_for_language(id), name) << id;
  EXPECT_EQ(locale_for_language(0), nullptr);
}

TEST_F(CodePageTest, TablesAreRebuiltOnlyWhenTheSettingChanges) {
  set_text_code_page(1250, 5);
  // The address stands for the identity of the tables, so a rebuild in place after a change would
  // fail here. The old pointer is compared later, not read through.
  const CodePageTables* tables = &code_page_tables();
  set_text_code_page(1250, 5);
  EXPECT_EQ(&code_page_tables(), tables);
  set_text_code_page(1251, 5);
  EXPECT_NE(&code_page_tables(), tables);
  EXPECT_EQ(byte_to_utf16(0xC0), u'\u0410');
}

TEST_F(CodePageTest, BytesAndUtf16) {
  struct Case {
    int code_page;
    uint8_t byte;
    char16_t unit;
  };
  const Case cases[] = {
      {1252, 0x80, u'\u20AC'}, {1252, 0xE9, u'\u00E9'}, {1250, 0x8A, u'\u0160'}, {1250, 0xE8, u'\u010D'},
      {1251, 0xC0, u'\u0410'}, {1253, 0xC1, u'\u0391'}, {1254, 0xDD, u'\u0130'}, {1256, 0xC7, u'\u0627'},
      {1257, 0xC0, u'\u0104'}, {1252, 'A', u'A'},       {1251, 0, 0},
  };
  // Each pair must map both ways: in 1252, 0x80 gives U+20AC and U+20AC gives 0x80.
  for (const Case& c : cases) {
    set_text_code_page(c.code_page, 9);
    EXPECT_EQ(byte_to_utf16(c.byte), c.unit) << c.code_page << " " << int{c.byte};
    EXPECT_EQ(utf16_to_byte(c.unit), c.byte) << c.code_page << " " << int{c.byte};
  }
  set_text_code_page(1252, 9);
  const uint8_t sub = code_page_tables().substitution;
  EXPECT_EQ(utf16_to_byte(u'\u4E00'), sub);
  EXPECT_EQ(utf16_to_byte(0xD83D), sub);

  // One byte per unit, a surrogate pair included.
  const char16_t units[] = {u'a', u'\u20AC', 0xD83D, 0xDE00, u'\u4E00', 0};
  // A count of -1 reads up to the zero unit, here five units; both surrogate halves and U+4E00
  // become the substitution byte.
  const Text t = Text::from_utf16(units, -1);
  ASSERT_EQ(t.length(), 5);
  EXPECT_EQ(t.view(), "a\x80"s + char(sub) + char(sub) + char(sub));
  EXPECT_EQ(Text::from_utf16(units, 2).length(), 2);
  EXPECT_EQ(Text::from_utf16(nullptr, 3).length(), 0);

  const Text back = Text::from_cstr("x\x80y");
  char16_t buffer[8];
  // The filler makes a write behind the terminator visible: three units and a zero use indexes 0
  // to 3.
  for (char16_t& u : buffer) u = 0xFFFF;
  EXPECT_EQ(back.to_utf16(buffer), 3);
  EXPECT_EQ(std::u16string(buffer, 4), u"x\u20ACy\0"s);
  EXPECT_EQ(buffer[4], 0xFFFF);  // at most length + 1 units written
  EXPECT_EQ(back.to_u16string(), u"x\u20ACy");
}

TEST_F(CodePageTest, Utf8AtThePlatformBoundary) {
  set_text_code_page(1250, 5);
  const std::string czech = "Žluťoučký kůň";
  const Text t = text_from_utf8(czech);
  EXPECT_EQ(t.length(), 13);
  EXPECT_EQ(t.byte_at(0), 0x8E);  // Ž in 1250
  EXPECT_EQ(to_utf8(t), czech);

  const uint8_t sub = code_page_tables().substitution;
  // An invalid byte, a four-byte and a three-byte sequence give one substitution byte each, while
  // the surrogate pair in UTF-16 input gives two. The literals are split so that the hex escapes
  // do not swallow the letters b and c.
  const Text odd = text_from_utf8("a\xFF" "b\xF0\x9F\x98\x80" "c\xE4\xB8\x80");
  EXPECT_EQ(odd.view(), "a"s + char(sub) + "b" + char(sub) + "c" + char(sub));

  set_text_code_page(1251, 25);
  EXPECT_EQ(to_utf8(Text::from_cstr("\xCF\xF0\xE8\xE2\xE5\xF2")), "Привет");
}

TEST_F(CodePageTest, CaseMappingFollowsTheLanguage) {
  struct Case {
    int code_page, language;
    std::string text, upper, lower;
  };
  const Case cases[] = {
      {1250, 5, "\x9Elu\x9Do\xFA\xE8k\xFD", "\x8ELU\x8DO\xDA\xC8K\xDD", "\x9Elu\x9Do\xFA\xE8k\xFD"},  // žluťoučký
      {1252, 7, "Stra\xDF" "e", "STRA\xDF" "E", "stra\xDF" "e"},  // sharp s has no single upper case
      {1252, 9, "\xB5m \xFF", "\xB5M \x9F", "\xB5m \xFF"},        // micro sign kept, ÿ -> Ÿ
      {1254, 31, "iI", "\xDDI", "i\xFD"},                          // Turkish dotted and dotless i
      {1254, 9, "iI", "II", "ii"},
      {1251, 25, "\xE0\xC1", "\xC0\xC1", "\xE0\xE1"},              // аБ
  };
  for (const Case& c : cases) {
    set_text_code_page(c.code_page, c.language);
    // Two texts are needed because upper and lower change the text in place.
    Text up = Text::from_string(c.text);
    Text low = Text::from_string(c.text);
    up.upper();
    low.lower();
    EXPECT_EQ(S(up), c.upper) << c.code_page << " " << c.language;
    EXPECT_EQ(S(low), c.lower) << c.code_page << " " << c.language;
  }
}

TEST_F(CodePageTest, CollationFollowsTheLanguage) {
  set_text_code_page(1252, 9);
  // True for less or equal, so a strict order shows only when a pair is tested in both directions.
  auto ng = [](const char* a, const char* b) { return Text::from_cstr(a).not_greater(Text::from_cstr(b)); };
  EXPECT_TRUE(ng("a", "b"));
  EXPECT_FALSE(ng("b", "a"));
  EXPECT_TRUE(ng("abc", "abc"));
  EXPECT_TRUE(ng("a", "B"));   // not byte order
  EXPECT_FALSE(ng("B", "a"));
  EXPECT_TRUE(ng("", "a"));
  EXPECT_TRUE(ng("ch", "h"));
  set_text_code_page(1250, 5);
  EXPECT_FALSE(ng("ch", "h"));  // Czech sorts ch after h
  EXPECT_TRUE(ng("h", "ch"));
  // 0x9A is š, which ranks as a letter of its own: after "sz" although z follows a, and before
  // "ta".
  EXPECT_TRUE(ng("\x9A" "a", "ta"));   // š between s and t
  EXPECT_FALSE(ng("\x9A" "a", "sz"));
}

}  // namespace
}  // namespace velmo
