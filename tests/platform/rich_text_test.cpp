/*
 * Checks the rich text reader on hand-written RTF and on the writer's own output. A table compares
 * joined text, a styled sample checks where runs split, and the last test sends runs through
 * write_rich_text and parse_rich_text and expects equal ones back.
 */
#include "platform/rich_text.hpp"

#include <gtest/gtest.h>

namespace velmo {
namespace {

std::string plain(const std::vector<RichRun>& runs) {
  std::string s;
  for (const RichRun& r : runs) s += r.text;
  return s;
}

TEST(RichText, ReadsTextAndStyles) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* text;
  } cases[] = {
      {"plain", "{\\rtf1\\ansi Hello}", "Hello"},
      {"paragraphs, last one dropped", "{\\rtf1 one\\par two\\par\n}", "one\ntwo"},
      {"font table skipped", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 x}", "x"},
      {"unknown destination skipped", "{\\rtf1{\\*\\generator Word;}y}", "y"},
      {"escapes", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"hex byte in 1252", "{\\rtf1 caf\\'e9 \\'80}", "caf\xc3\xa9 \xe2\x82\xac"},
      {"unicode with fallback", "{\\rtf1\\uc1 \\u8364?x}", "\xe2\x82\xac" "x"},
      {"negative unicode", "{\\rtf1 \\u-4064?}", "\xef\x80\xa0"},
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xf0\x9f\x98\x80"},
      {"tab", "{\\rtf1 a\\tab b}", "a\tb"},
      {"unbalanced braces do not crash", "}}{\\rtf1 {{a", "a"},
      {"cut control word", "{\\rtf1 a\\", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(parse_rich_text(c.rtf)), c.text) << c.name;

  // The first space after \b0 ends the control word and the second is text, so a run of one space
  // stands between "bold" and "red".
  std::vector<RichRun> r =
      parse_rich_text("{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}plain \\b bold\\b0  {\\i\\cf1\\fs40 red}\\ul u}");
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].text, "plain ");
  EXPECT_TRUE(r[1].bold);
  EXPECT_EQ(r[1].text, "bold");
  EXPECT_EQ(r[2].text, " ");
  EXPECT_TRUE(r[3].italic);
  EXPECT_TRUE(r[3].has_colour);
  EXPECT_EQ(r[3].rgb, 0xFF0000u);
  EXPECT_EQ(r[3].half_points, 40);
  EXPECT_EQ(r[3].text, "red");
  EXPECT_TRUE(r[4].underline);  // the group's italic and colour ended with it
  EXPECT_FALSE(r[4].italic);
}

TEST(RichText, WriteThenReadGivesTheRuns) {
  // Neighbouring runs differ in style, so the boundaries between them can survive the trip through
  // RTF.
  std::vector<RichRun> runs(4);
  runs[0].text = "Hi {there}\\ ";
  runs[1].text = "bold\nline";
  runs[1].bold = true;
  runs[2].text = "gr\xc3\xbcn \xe2\x82\xac";
  runs[2].has_colour = true;
  runs[2].rgb = 0x00A000;
  runs[2].half_points = 28;
  runs[3].text = "\xf0\x9f\x98\x80 end";
  runs[3].italic = runs[3].underline = true;
  EXPECT_EQ(parse_rich_text(write_rich_text(runs)), runs);
}

}  // namespace
}  // namespace velmo
