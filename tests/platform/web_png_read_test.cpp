// The web build's PNG reader, built natively here against libpng's (the desktop's reader):
// the same images from files libpng writes, the same refusals of damaged ones, and no fault
// on any cut or changed file (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <random>

#include "platform/png_codec.hpp"
#include "platform/web/web_png_read.hpp"

namespace velmo {
namespace {

// The shift moves red and green in all 256 entries, so palettes with shift 0 and 1 share no
// colour: entry 10 is 10, 70, 245 in one and 11, 71, 245 in the other.
PngPalette test_palette(int shift) {
  PngPalette p{};
  for (int i = 0; i < 256; ++i) {
    p.rgb[i][0] = uint8_t(i + shift);
    p.rgb[i][1] = uint8_t(i * 7 + shift);
    p.rgb[i][2] = uint8_t(255 - i);
  }
  p.alpha[0] = 0;
  p.alpha[1] = 128;
  return p;
}

struct Sample {
  const char* what;
  std::vector<uint8_t> file;
};

// Empty without a codec, so callers skip first. Each size adds its indexed file, then its rgb one;
// KeepsToTheLimits relies on that order to get a 200 x 120 file from back().
std::vector<Sample> samples() {
  const PngCodecTable* libpng = png_codec();
  std::vector<Sample> out;
  if (!libpng) return out;
  const PngPalette pal = test_palette(0);
  for (auto [w, h] : {std::pair{1, 1}, {32, 32}, {33, 7}, {200, 120}}) {
    std::vector<uint8_t> idx(size_t(w) * size_t(h));
    std::vector<uint32_t> rgb(idx.size());
    // Seeded from the size (4330 for 33 x 7), so each run builds the same pixels.
    std::mt19937 r(uint32_t(w * 131 + h));
    for (size_t i = 0; i < idx.size(); ++i) {
      idx[i] = uint8_t(i % 3 == 0 ? r() : i / 5);  // noise and runs, for every kind of block
      rgb[i] = r() & 0xFFFFFF;
    }
    Sample a{"indexed", {}}, b{"rgb", {}};
    EXPECT_TRUE(libpng->encode_indexed(w, h, idx.data(), pal, a.file));
    EXPECT_TRUE(libpng->encode_rgb(w, h, rgb.data(), b.file));
    out.push_back(std::move(a));
    out.push_back(std::move(b));
  }
  return out;
}

// The readers agree when both refuse or both accept; the wording of a refusal may differ. Pixels
// are compared only after both accept. A failed ASSERT leaves just this helper, so the caller's
// loop goes on to its next file.
void expect_same(std::span<const uint8_t> file, const PngPalette& pal, const std::string& what) {
  PngImage want, got;
  const std::string we = png_codec()->decode(file, pal, 32767, int64_t(1) << 26, want);
  const std::string ge = web_png_decode(file, pal, 32767, int64_t(1) << 26, got);
  ASSERT_EQ(we.empty(), ge.empty()) << what << ": libpng says '" << we << "', the web reader '" << ge << "'";
  if (!we.empty()) return;
  EXPECT_EQ(want.width, got.width) << what;
  EXPECT_EQ(want.height, got.height) << what;
  EXPECT_EQ(want.indexed, got.indexed) << what;
  EXPECT_TRUE(want.pixels == got.pixels) << what;
}

TEST(WebPngRead, GivesWhatLibpngGives) {
  if (!png_codec()) GTEST_SKIP() << "no libpng module";
  for (const Sample& s : samples()) {
    expect_same(s.file, test_palette(0), std::string(s.what) + " with its palette");
    expect_same(s.file, test_palette(1), std::string(s.what) + " with another palette");
  }
}

TEST(WebPngRead, RefusesWhatLibpngRefusesAndNeverFaults) {
  if (!png_codec()) GTEST_SKIP() << "no libpng module";
  std::mt19937 r(7);
  int refused = 0;
  for (const Sample& s : samples()) {
    // Cuts are dense at the start and then thin out: 0 to 8 one by one, then 10, 12, 14, 16, 19.
    // The whole file is never among them.
    for (size_t n = 0; n < s.file.size(); n += 1 + n / 8)
      expect_same(std::span(s.file).first(n), test_palette(0), std::string(s.what) + " cut to " + std::to_string(n));
    for (int k = 0; k < 1000; ++k) {
      std::vector<uint8_t> f = s.file;
      // The mask is 1 to 255, never 0, so the chosen byte really changes.
      f[r() % f.size()] ^= uint8_t(1 + r() % 255);
      PngImage img;
      if (!web_png_decode(f, test_palette(0), 32767, int64_t(1) << 26, img).empty()) ++refused;
      expect_same(f, test_palette(0), std::string(s.what) + " changed");
    }
  }
  // Two readers that accepted every damaged file would also agree, so at least one refusal is
  // required.
  EXPECT_GT(refused, 0);
}

TEST(WebPngRead, KeepsToTheLimits) {
  if (!png_codec()) GTEST_SKIP() << "no libpng module";
  const Sample big = samples().back();  // 200 x 120
  PngImage img;
  EXPECT_FALSE(web_png_decode(big.file, test_palette(0), 100, int64_t(1) << 26, img).empty());
  EXPECT_FALSE(web_png_decode(big.file, test_palette(0), 32767, 1000, img).empty());
  // Both limits are inclusive: the longer side is exactly 200, and 200 x 120 is exactly 24000
  // pixels.
  EXPECT_TRUE(web_png_decode(big.file, test_palette(0), 200, 24000, img).empty());
}

}  // namespace
}  // namespace velmo
