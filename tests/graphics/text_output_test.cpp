// Text output: line placement and the special line steps, the font cache's keys, widths
// and slots, and real text drawn through the rasteriser landing where it is placed, the
// same every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "board_fixture.hpp"
#include "graphics/drawing.hpp"
#include "graphics/font_cache.hpp"
#include "platform/text/text_rasteriser.hpp"

namespace velmo {
namespace {

using test::Board;

// Rows count down from the top of the board while y counts up from the bottom. An unturned line
// starts at 320 - y - height, moved down by height - step: with step 13 that is 320 - 100 - 16 + 3
// = 207.
TEST(TextPlacement, SpecialLineStepsOfThePlainSixteenPixelFaces) {
  struct Case {
    int height;
    double width;
    bool bold, courier, italic;
    double angle;
    int step, row;  // row for y = 100 on a 320-pixel board
  };
  const Case cases[] = {
      {16, 1, false, false, false, 0, 13, 320 - 100 - 16 + 3},
      {16, 1, true, false, false, 0, 16, 320 - 100 - 16},
      {16, 1, false, true, false, 0, 10, 320 - 100 - 16 + 6},
      {16, 1, true, true, false, 0, 15, 320 - 100 - 16 + 1},
      {16, 0, false, false, false, 0, 16, 320 - 100 - 16},   // width factor 0: normal step
      {16, 1, false, false, true, 0, 16, 320 - 100 - 16},    // italic: normal step
      {20, 1, false, false, false, 0, 20, 320 - 100 - 20},
      {16, 1, false, false, false, std::numbers::pi / 2, 16, 320 - 100},
  };
  for (const Case& c : cases) {
    TextoutRequest r;
    r.height = c.height;
    r.width_factor = c.width;
    r.bold = c.bold;
    r.courier = c.courier;
    r.italic = c.italic;
    r.angle = c.angle;
    r.x = 50;
    r.y = 100;
    const TextPlacement p = text_placement(r, 320);
    EXPECT_EQ(p.step, c.step) << c.height << " " << c.width << " " << c.bold << c.courier << c.italic;
    EXPECT_EQ(p.row, c.row) << c.height << " " << c.width << " " << c.bold << c.courier << c.italic;
    // Turned by a quarter, the line's height comes off the column instead of the row: the column
    // is 50 - 16 = 34 and the row stays 320 - 100 = 220.
    EXPECT_EQ(p.column, c.angle == 0 ? 50 : 50 - 16);
  }
}

TEST(FontCache, KeysUsesWidthsAndSlots) {
  FontCache c;
  FontRequest plain;
  // Slots below 4 belong to the stock fonts, so the first font asked for gets 4. Asking again with
  // the same key returns the same slot and raises its user count instead of taking a new one.
  const int a = font_lookup(c, plain, 1);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(font_lookup(c, plain, 1), a);
  EXPECT_EQ(c.entries[a].users, 2);
  EXPECT_EQ(c.entries[a].desc.family, "Arial");
  EXPECT_EQ(c.entries[a].desc.height, 16);
  EXPECT_EQ(c.entries[a].desc.width, 6);  // round(0.4 x 16 - 0.1)
  EXPECT_EQ(c.entries[a].desc.weight, 400);
  EXPECT_NE(font_lookup(c, plain, 204), a);  // another character set

  FontRequest mono;
  mono.fixed = mono.italic = mono.bold = true;
  // Negative height and width factor count by their size. The width is 0.58 x 0.9 x 0.9 x 2 x 20 -
  // 0.1 = 18.69, rounded to 19, and the angle of -90 degrees becomes 270, in tenths 2700.
  mono.height = -20;
  mono.width_factor = -2;
  mono.angle = -std::numbers::pi / 2;
  const FontSpec s = c.entries[font_lookup(c, mono, 1)].desc;
  EXPECT_EQ(s.family, "Courier New");
  EXPECT_EQ(s.height, 20);
  EXPECT_EQ(s.width, int(std::nearbyint(0.58 * 0.9 * 0.9 * 2 * 20 - 0.1)));
  EXPECT_EQ(s.escapement, 2700);
  EXPECT_EQ(s.weight, 700);

  // The user font is part of the key only for serif and fixed together.
  FontRequest user;
  user.serif = user.fixed = true;
  // With no user font set, serif and fixed together give Impact. Setting user_font afterwards
  // changes the key, so the same request gets a new slot, while the serif request further down
  // keeps its slot when the user font changes.
  const int u1 = font_lookup(c, user, 1);
  EXPECT_EQ(c.entries[u1].desc.family, "Impact");
  c.user_font = "DejaVu Sans";
  const int u2 = font_lookup(c, user, 1);
  EXPECT_NE(u1, u2);
  EXPECT_EQ(c.entries[u2].desc.family, "DejaVu Sans");
  FontRequest serif;
  serif.serif = true;
  const int t = font_lookup(c, serif, 1);
  EXPECT_EQ(c.entries[t].desc.family, "Times New Roman");
  c.user_font = "Other";
  EXPECT_EQ(font_lookup(c, serif, 1), t);

  // Slots in use are skipped; released ones are taken again after the last one used.
  FontCache full;
  // Heights 10 to 69 are 60 different keys, and as none is released they fill slots 4 to 63.
  for (int i = 0; i < 60; ++i) {
    FontRequest r;
    r.height = 10 + i;
    EXPECT_EQ(font_lookup(full, r, 1), 4 + i);
  }
  font_release(full, 9);
  FontRequest next;
  // No earlier request had height 99, so this cannot be a hit on a kept entry; it needs a free
  // slot, and 9 is the one released.
  next.height = 99;
  EXPECT_EQ(font_lookup(full, next, 1), 9);
  font_release(full, 3);  // stock fonts stay
  EXPECT_EQ(full.entries[3].users, 1);
}

// Ink of colour 2 on the layer as a box in board pixels (y upward).
struct Box {
  // The extremes are set so that the first pixel found replaces all four. Without ink, right -
  // left stays far below zero and would pass an upper limit on the width, so callers check count
  // as well.
  int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
  int count = 0;
};
// Works only while the layer holds no colour 2 before the text is drawn, since it cannot tell ink
// from background.
Box ink(Board& b) {
  Box box;
  for (int y = 0; y < b.f().board_h; ++y)
    for (int x = 0; x < b.f().board_w; ++x)
      if (b.layer(x, y) == 2) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.bottom = std::min(box.bottom, y);
        box.top = std::max(box.top, y);
        ++box.count;
      }
  return box;
}

// Colour 2 is the one ink() looks for. Height 24 avoids the special steps of the 16-pixel faces,
// so lines are a full 24 rows apart. The text becomes a single line here, even if it holds line
// breaks.
TextoutRequest request(const char* text, bool serif, bool courier, bool bold, double angle) {
  TextoutRequest r;
  r.lines = {text};
  r.colour = 2;
  r.x = 200;
  r.y = 150;
  r.height = 24;
  r.width_factor = 1;
  r.serif = serif;
  r.courier = courier;
  r.bold = bold;
  r.angle = angle;
  return r;
}

TEST(Textout, EachFaceLandsInItsCell) {
  const double quarter = std::numbers::pi / 2;
  for (int face = 0; face < 3; ++face)
    for (bool bold : {false, true})
      for (double angle : {0.0, quarter}) {
        Board b(test::built("function main\n"));
        // Cleared first, so that the check at the end of the loop shows textout itself marked the
        // squares, and marked the whole board rather than the squares under the text.
        std::fill(b.f().dirty_squares.begin(), b.f().dirty_squares.end(), 0);
        ASSERT_TRUE(textout(*b.e, request("Hg Wy", face == 1, face == 2, bold, angle)));
        const Box k = ink(b);
        const std::string what = "face " + std::to_string(face) + (bold ? " bold" : "") + " angle " +
                                 std::to_string(angle);
        ASSERT_GT(k.count, 40) << what;
        if (angle == 0) {
          // Cell: columns from x, board rows y .. y + 23.
          EXPECT_GE(k.left, 199) << what;
          EXPECT_LE(k.left, 204) << what;
          EXPECT_GE(k.bottom, 150 - 1) << what;
          EXPECT_LE(k.top, 150 + 23 + 1) << what;
          EXPECT_GE(k.top - k.bottom, 14) << what;
          EXPECT_GT(k.right - k.left, 40) << what;
        } else {
          // Turned a quarter counter-clockwise: columns x - 24 .. x - 1, rising from y.
          EXPECT_GE(k.left, 200 - 24 - 1) << what;
          EXPECT_LE(k.right, 200) << what;
          EXPECT_GE(k.bottom, 149) << what;
          EXPECT_LE(k.bottom, 154) << what;
          EXPECT_GT(k.top - k.bottom, 40) << what;
        }
        for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 1);
      }
}

TEST(Textout, LinesStepDownAndRunsRepeatExactly) {
  auto draw = [](const char* text) {
    Board b(test::built("function main\n"));
    TextoutRequest r = request(text, false, false, false, 0);
    // request() put the whole text into one line; it is replaced by the lines that Text finds, so
    // "Mm\r\nMm" gives two.
    r.lines.clear();
    Text t = Text::from_string(text);
    for (int k = 0; k < t.line_count(); ++k) r.lines.emplace_back(t.line(k).view());
    EXPECT_TRUE(textout(*b.e, r));
    return std::make_pair(b.f().background, ink(b));
  };
  const auto [one, box1] = draw("Mm");
  const auto [again, box_again] = draw("Mm");
  EXPECT_EQ(one, again);
  const auto [two, box2] = draw("Mm\r\nMm");
  // Both lines hold the same letters, so the top must not move and the bottom must fall by exactly
  // one step.
  EXPECT_EQ(box2.top, box1.top);
  EXPECT_EQ(box2.bottom, box1.bottom - 24);
  // A code page character (0xE9, e acute in 1252) is drawn as a letter.
  const auto [accent, box3] = draw("\xE9");
  EXPECT_GT(box3.count, 10);
  EXPECT_LE(box3.right - box3.left, 14);
}

TEST(Textout, ColourAndStylesChangeThePixels) {
  Board plain(test::built("function main\n"));
  textout(*plain.e, request("Text", false, false, false, 0));
  Board styled(test::built("function main\n"));
  TextoutRequest r = request("Text", false, false, false, 0);
  r.underline = true;
  textout(*styled.e, r);
  const Box a = ink(plain), u = ink(styled);
  EXPECT_GT(u.count, a.count);
  EXPECT_LE(u.bottom, a.bottom);
  // Twice as wide.
  Board wide(test::built("function main\n"));
  // Built anew so that the underline does not carry over into the width comparison.
  r = request("Text", false, false, false, 0);
  r.width_factor = 2;
  textout(*wide.e, r);
  const Box w = ink(wide);
  EXPECT_NEAR(double(w.right - w.left) / double(a.right - a.left), 2.0, 0.3);
}

// Lines drawn one at a time and kept by their font paint exactly what drawing the whole
// text into a board-sized mask paints: for faces, styles, angles, widths and positions
// partly off the board, and for a line drawn again at another place from its kept ink.
TEST(Textout, KeptLinesPaintWhatTheWholeTextPaints) {
  const TextRasteriser real = pango_text_rasteriser();
  // If the real rasteriser had no draw_line, both boards would be drawn the same way and the
  // comparison would prove nothing.
  ASSERT_NE(real.ops->draw_line, nullptr);
  // draw_line is left out and so is null, which makes textout draw the whole text into one mask.
  // The shared self keeps the fonts the same.
  const TextRasteriserOps whole_ops = {real.ops->draw, real.ops->families};
  const TextRasteriser whole{&whole_ops, real.self};
  struct Case {
    const char* text;
    bool serif, courier, bold, italic, underline, strikeout;
    double angle, width;
    int32_t height;
    int64_t x, y;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"Score: 1234", false, false, false, false, false, false, 0, 1, 16, 10, 300},
      {"AVATAR To fi ffl", false, false, true, false, false, false, 0, 1, 24, 37, 200},
      {"Times italic g", true, false, false, true, false, false, 0, 1, 20, -9, 40},
      {"Mono 0123", false, true, true, false, true, false, 0, 1, 16, 400, 311},
      {"struck\r\nthrough", false, false, false, false, false, true, 0, 1.7, 18, 100, 100},
      {"turned 30", false, false, false, false, false, false, pi / 6, 1, 22, 150, 150},
      {"turned 200", true, false, true, false, true, false, 3.5, 0.6, 30, 300, 120},
      {"quarter", false, true, false, false, false, false, pi / 2, 1, 16, 5, 10},
      {"\xE9t\xE9 off the edge", false, false, false, false, false, false, 0.3, 1, 40, 420, 250},
  };
  int n = 0;
  for (const Case& k : cases) {
    Board kept(test::built("function main\n")), all(test::built("function main\n"));
    TextoutRequest r;
    Text t = Text::from_string(k.text);
    for (int i = 0; i < t.line_count(); ++i) r.lines.emplace_back(t.line(i).view());
    r.colour = uint8_t(2 + n++);
    r.height = k.height;
    r.width_factor = k.width;
    r.angle = k.angle;
    r.serif = k.serif;
    r.courier = k.courier;
    r.bold = k.bold;
    r.italic = k.italic;
    r.underline = k.underline;
    r.strikeout = k.strikeout;
    // The second place is 123 columns right and 57 rows down with font and text unchanged, so (10,
    // 300) is followed by (133, 243). This is where a line's kept ink is used again.
    for (auto [x, y] : {std::pair{k.x, k.y}, std::pair{k.x + 123, k.y - 57}}) {
      r.x = x;
      r.y = y;
      // Null brings back the built-in rasteriser, which draws line by line.
      set_text_rasteriser(nullptr);
      ASSERT_TRUE(textout(*kept.e, r)) << k.text;
      set_text_rasteriser(&whole);
      ASSERT_TRUE(textout(*all.e, r)) << k.text;
    }
    set_text_rasteriser(nullptr);
    // Two blank layers would also be equal, so the text must have left some ink first.
    EXPECT_GT(std::count(kept.f().background.begin(), kept.f().background.end(), r.colour), 20) << k.text;
    EXPECT_TRUE(kept.f().background == all.f().background) << k.text;
  }
}

// A rasteriser that records what it is asked to draw and sets one pixel per line.
struct Recorder {
  FontSpec font;
  std::vector<TextLine> lines;
  bool fail = false;
  // The request is recorded before the failure check. On success the mask is sized from the w and
  // h the caller set, and a line starting outside it sets no pixel.
  static bool draw(void* self, const FontSpec& f, const std::vector<TextLine>& lines, TextMask& m) {
    auto* r = static_cast<Recorder*>(self);
    r->font = f;
    r->lines = lines;
    if (r->fail) return false;
    m.bits.assign(size_t(m.w) * size_t(m.h), 0);
    for (const TextLine& l : lines)
      if (l.x >= 0 && l.y >= 0 && l.x < m.w && l.y < m.h) m.bits[size_t(l.y) * size_t(m.w) + size_t(l.x)] = 1;
    return true;
  }
  static std::vector<std::string> families(void*) { return {}; }
};
// Without draw_line textout has to pass all lines to draw in one call, which lets the test see
// them together.
const TextRasteriserOps kRecorderOps = {Recorder::draw, Recorder::families};

TEST(Textout, GivesTheRasteriserPlacedLinesAndPaintsItsMask) {
  Recorder rec;
  const TextRasteriser fake{&kRecorderOps, &rec};
  set_text_rasteriser(&fake);
  Board b(test::built("function main\n"));
  // The two character sets are given different values so that the test can tell which one reaches
  // the font.
  b.e->rt.language.current_charset = 204;
  b.e->rt.language.system_charset = 1;
  TextoutRequest r;
  r.lines = {"A", "\xE9t\xE9"};
  r.colour = 134;
  r.x = 10;
  r.y = 100;
  r.height = 16;
  r.width_factor = 1;
  std::fill(b.f().dirty_squares.begin(), b.f().dirty_squares.end(), 0);
  EXPECT_TRUE(textout(*b.e, r));
  ASSERT_EQ(rec.lines.size(), 2u);
  EXPECT_EQ(rec.lines[0].x, 10);
  EXPECT_EQ(rec.lines[0].y, 320 - 100 - 16 + 3);
  EXPECT_EQ(rec.lines[1].y, 320 - 100 - 16 + 3 + 13);
  EXPECT_EQ(rec.lines[1].utf8, "\xC3\xA9t\xC3\xA9");  // the code page's e acute in UTF-8
  EXPECT_EQ(rec.font.family, "Arial");
  EXPECT_EQ(rec.font.charset, 204);
  // Mask row 0 is the board's top row.
  EXPECT_EQ(b.layer(10, 320 - 1 - (320 - 100 - 13)), 134);
  // The second line starts at mask row 207 + 13 = 220. The layer counts from the bottom, so its
  // pixel lies in layer row 320 - 1 - 220 = 99.
  EXPECT_EQ(b.layer(10, 320 - 1 - (320 - 100)), 134);
  for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 1);
  EXPECT_EQ(b.e->fonts.entries[4].users, 0);  // released after drawing

  // A text that cannot be drawn paints and marks nothing.
  rec.fail = true;
  std::fill(b.f().dirty_squares.begin(), b.f().dirty_squares.end(), 0);
  // The fill differs from the text's colour 134, so a single painted pixel would show.
  std::fill(b.f().background.begin(), b.f().background.end(), 223);
  EXPECT_FALSE(textout(*b.e, r));
  for (uint8_t d : b.f().dirty_squares) EXPECT_EQ(d, 0);
  for (uint8_t p : b.f().background) EXPECT_EQ(p, 223);
  // The installed pointer refers to locals of this test, so it must be taken back before they go
  // out of scope.
  set_text_rasteriser(nullptr);
}

// The Windows faces programs ask for resolve to the metric-compatible Liberation faces.
TEST(TextRasteriser, WindowsFacesAreTheLiberationFaces) {
  const TextRasteriser tr = text_rasteriser();
  auto draw = [&](const char* family) {
    FontSpec f;
    f.family = family;
    f.height = 22;
    TextMask m;
    m.w = 160;
    m.h = 40;
    EXPECT_TRUE(tr.ops->draw(tr.self, f, {{"Wave 42", 4, 4}}, m));
    return m.bits;
  };
  const std::pair<const char*, const char*> faces[] = {
      {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
  for (auto [windows, liberation] : faces) {
    // Equal masks mean that both names led to the same face. The ink count rules out two blank
    // masks, and the later comparison of Arial with Times New Roman rules out one fallback face
    // serving all names.
    const std::vector<uint8_t> a = draw(windows);
    EXPECT_EQ(a, draw(liberation)) << windows;
    EXPECT_GT(std::count(a.begin(), a.end(), 1), 50) << windows;
  }
  EXPECT_NE(draw("Arial"), draw("Times New Roman"));
  const std::vector<std::string> families = tr.ops->families(tr.self);
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  EXPECT_NE(std::find(families.begin(), families.end(), "Liberation Sans"), families.end());
}

}  // namespace
}  // namespace velmo
