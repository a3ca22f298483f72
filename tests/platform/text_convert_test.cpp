#include <gtest/gtest.h>

#include "platform/text_convert.hpp"

namespace velmo {
namespace {

TEST(TextConvert, CodePageBytesBecomeUtf8) {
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
  for (const Case& c : cases) EXPECT_EQ(code_page_to_utf8_text(c.bytes, c.code_page), c.utf8) << c.bytes;
  std::string undefined = code_page_to_utf8_text("a\x81" "b", 1252);
  EXPECT_EQ(undefined.front(), 'a');
  EXPECT_EQ(undefined.back(), 'b');
  EXPECT_GT(undefined.size(), 2u);  // something stands in for the byte without a character
}

}  // namespace
}  // namespace velmo
