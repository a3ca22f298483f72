#include <gtest/gtest.h>

#include "values/code_page_text.hpp"

namespace velmo {
namespace {

TEST(CodePageText, BytesBecomeUtf8ForDisplay) {
  struct Case {
    std::string bytes;
    int code_page;
    std::string utf8;
  } cases[] = {
      {"plain", 1252, "plain"},
      {"caf\xE9", 1252, "caf\xC3\xA9"},
      {"caf\xE9", 0, "caf\xC3\xA9"},                 // no code page: the default one
      {"\x80", 1252, "\xE2\x82\xAC"},                // euro sign
      {"\xCF\xF0\xE8", 1251, "\xD0\x9F\xD1\x80\xD0\xB8"},  // Cyrillic
      {"\xE9", 99999, "\xC3\xA9"},                   // unknown code page: the default one
      {"", 1252, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(code_page_to_utf8(c.bytes, c.code_page, Unmapped::replacement), c.utf8) << c.bytes;
  std::string undefined = code_page_to_utf8("a\x81" "b", 1252, Unmapped::replacement);
  EXPECT_EQ(undefined.front(), 'a');
  EXPECT_EQ(undefined.back(), 'b');
  EXPECT_GT(undefined.size(), 2u);  // something stands in for the byte without a character
}

TEST(CodePageText, EveryByteSurvivesSourceForm) {
  for (int cp : {1250, 1251, 1252, 1253, 1254, 1256, 1257}) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    std::string back, bad;
    ASSERT_TRUE(utf8_to_code_page(code_page_to_utf8(all, cp), cp, back, bad)) << cp << " " << bad;
    EXPECT_EQ(back, all) << cp;
  }
  std::string out, bad;
  EXPECT_FALSE(utf8_to_code_page("\xD0\xB6", 1252, out, bad));  // Cyrillic zhe has no byte in 1252
  EXPECT_EQ(bad, "\xD0\xB6");
}

}  // namespace
}  // namespace velmo
