#include "graphics/image_codec.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace velmo {
namespace {

// Hand-made streams: codes as bit strings ("101000") and literal bytes, packed the way the
// format lays them out (each literal behind the word that holds its flag bit).
struct Stream {
  std::vector<uint8_t> bytes;
  size_t slot = 0;
  int used = 16;  // no slot open yet

  void bit(int b) {
    if (used == 16) {
      slot = bytes.size();
      bytes.push_back(0);
      bytes.push_back(0);
      used = 0;
    }
    if (b) bytes[slot + used / 8] |= uint8_t(1u << (used % 8));
    ++used;
  }
  Stream& code(const std::string& bits) {
    for (char c : bits) bit(c == '1');
    return *this;
  }
  Stream& lit(uint8_t v) {
    bit(0);
    bytes.push_back(v);
    return *this;
  }
};

std::vector<uint8_t> decode(const std::vector<uint8_t>& s, size_t n, int64_t w, DecodeResult* r = nullptr) {
  std::vector<uint8_t> out(n, 0xEE);
  DecodeResult res = image_decode(s.data(), s.size(), out.data(), n, w);
  if (r) *r = res;
  return out;
}

TEST(ImageCodec, OneColourPictureIsALiteralAndRepeatRuns) {
  std::vector<uint8_t> px(1024, 77);
  Stream expected;
  expected.lit(77);
  for (int k = 0; k < 46; ++k) expected.code("101000");  // 46 runs of 22
  expected.code("101111");                                 // 7
  expected.code("101001");                                 // 4
  std::vector<uint8_t> enc = image_encode(px.data(), px.size(), 32);
  EXPECT_EQ(enc, expected.bytes);
  EXPECT_EQ(enc.size(), 39u);  // 289 bits in 19 words, and the literal

  DecodeResult r;
  EXPECT_EQ(decode(enc, 1024, 32, &r), px);
  EXPECT_EQ(r.consumed, enc.size());
  EXPECT_EQ(r.produced, 1024u);
  EXPECT_FALSE(r.damaged);
}

TEST(ImageCodec, EveryStreamStartsWithALiteral) {
  const std::vector<std::vector<uint8_t>> inputs = {{5}, {5, 5}, {9, 8, 7, 6}, std::vector<uint8_t>(300, 0)};
  for (const auto& in : inputs) {
    std::vector<uint8_t> enc = image_encode(in.data(), in.size(), 32);
    ASSERT_GE(enc.size(), 3u);
    EXPECT_EQ(enc[0] & 1, 0);
    EXPECT_EQ(enc[2], in[0]);
  }
}

// The encoder's choice of codes in the first row and later rows.
TEST(ImageCodec, EncoderCodeChoice) {
  struct Case {
    const char* name;
    std::vector<uint8_t> in;
    int64_t width;
    Stream expected;
  };
  std::vector<Case> cases;
  // First row: a byte equal to the one two back is coded as such, else a literal.
  cases.push_back({"two back", {1, 2, 1, 3}, 4, Stream().lit(1).lit(2).code("101100").lit(3)});
  // A run of the previous byte of length 1, 8 (7 + 1) and 23 (22 + 1).
  cases.push_back({"runs", {4, 4, 6}, 3, Stream().lit(4).code("100").lit(6)});
  cases.push_back({"run 8", std::vector<uint8_t>(9, 3), 9, Stream().lit(3).code("101111").code("100")});
  cases.push_back({"run 23", std::vector<uint8_t>(24, 3), 24, Stream().lit(3).code("101000").code("100")});
  // The first phase takes W groups after the first byte; then the rest of the second
  // row, equal to the first, is one above run.
  cases.push_back({"above", {1, 2, 3, 1, 2, 3}, 3, Stream().lit(1).lit(2).lit(3).lit(1).code("111010")});
  // Later rows: a byte equal to the one above and to the right (W - 1 back).
  cases.push_back({"above right", {1, 2, 3, 4, 9, 8, 4, 7}, 4,
                   Stream().lit(1).lit(2).lit(3).lit(4).lit(9).lit(8).code("111100").lit(7)});
  // Equal runs of both kinds take the repeat code.
  cases.push_back({"tie", {1, 2, 3, 5, 3, 3}, 3, Stream().lit(1).lit(2).lit(3).lit(5).code("101100").code("100")});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(image_encode(c.in.data(), c.in.size(), c.width), c.expected.bytes);
    EXPECT_EQ(decode(c.expected.bytes, c.in.size(), c.width), c.in);
  }
}

TEST(ImageCodec, DecoderCodes) {
  struct Case {
    const char* name;
    Stream s;
    size_t n;
    int64_t width;
    std::vector<uint8_t> expected;
    bool damaged;
  };
  std::vector<Case> cases = {
      {"repeat once", Stream().lit(7).code("100"), 2, 8, {7, 7}, false},
      {"repeat 5", Stream().lit(7).code("101101"), 6, 8, {7, 7, 7, 7, 7, 7}, false},
      {"two back", Stream().lit(1).lit(2).code("101100"), 3, 8, {1, 2, 1}, false},
      {"above once", Stream().lit(1).lit(2).code("110"), 3, 2, {1, 2, 1}, false},
      // A run of 22 from above over a row of 2 repeats the row.
      {"above overlapping", Stream().lit(1).lit(2).code("111000"), 10, 2, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, false},
      {"above right", Stream().lit(1).lit(2).lit(3).code("111100"), 4, 3, {1, 2, 3, 2}, false},
      // A run that passes the end is not split: the output simply ends.
      {"run past the end", Stream().lit(4).code("101000"), 5, 5, {4, 4, 4, 4, 4}, false},
      // Row width above the output length, or 1: one row.
      {"wide row", Stream().lit(1).lit(2).code("110"), 3, 100, {1, 2, 0}, true},
      // Codes that reach before the start.
      {"repeat first", Stream().code("100"), 2, 2, {0, 0}, true},
      {"two back too early", Stream().lit(1).code("101100"), 3, 3, {1, 0, 0}, true},
      {"above too early", Stream().lit(1).code("110"), 4, 2, {1, 0, 0, 0}, true},
      {"above right of a one-byte row", Stream().code("111100"), 1, 1, {0}, true},
      // The stream ends early: the rest stays 0.
      {"exhausted", Stream().lit(9), 4, 4, {9, 0, 0, 0}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeResult r;
    EXPECT_EQ(decode(c.s.bytes, c.n, c.width, &r), c.expected);
    EXPECT_EQ(r.damaged, c.damaged);
    if (!c.damaged) {
      EXPECT_EQ(r.produced, c.n);
    }
  }
}

std::vector<uint8_t> image_of(const std::string& kind, size_t w, size_t h, std::mt19937& rng) {
  std::vector<uint8_t> px(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t& p = px[y * w + x];
      if (kind == "noise") p = uint8_t(rng());
      else if (kind == "few") p = uint8_t(rng() % 3);
      else if (kind == "columns") p = uint8_t(x % 5 + 2);
      else if (kind == "checker") p = uint8_t((x / 3 + y / 2) % 2 ? 212 : 1);
      else if (kind == "diagonal") p = uint8_t((x + y) % 7);
      else if (kind == "blobs") p = uint8_t((x / 8) ^ (y / 5));
    }
  if (kind == "sprinkled")
    for (size_t k = 0; k < px.size() / 10 + 1; ++k) px[rng() % px.size()] = uint8_t(rng());
  return px;
}

TEST(ImageCodec, RoundTrips) {
  std::mt19937 rng(12345);
  const char* kinds[] = {"noise", "few", "columns", "checker", "diagonal", "blobs", "sprinkled"};
  const std::pair<size_t, size_t> sizes[] = {{32, 32}, {1, 40}, {40, 1}, {2, 2}, {3, 17}, {77, 31}, {320, 200}, {1, 1}};
  for (const char* kind : kinds)
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(w) + "x" + std::to_string(h));
      std::vector<uint8_t> px = image_of(kind, w, h, rng);
      std::vector<uint8_t> enc = image_encode(px.data(), px.size(), int64_t(w));
      DecodeResult r;
      EXPECT_EQ(decode(enc, px.size(), int64_t(w), &r), px);
      EXPECT_FALSE(r.damaged);
      EXPECT_EQ(r.consumed, enc.size());
      EXPECT_LE(enc.size(), px.size() * 9 / 8 + 4);
    }
}

TEST(ImageCodec, OnePixelWideImageIsOneRow) {
  std::mt19937 rng(7);
  std::vector<uint8_t> px = image_of("few", 1, 64, rng);
  EXPECT_EQ(image_encode(px.data(), px.size(), 1), image_encode(px.data(), px.size(), 64));
}

TEST(ImageCodec, StructuredImagesCompress) {
  std::mt19937 rng(1);
  std::vector<uint8_t> px = image_of("columns", 320, 200, rng);
  EXPECT_LT(image_encode(px.data(), px.size(), 320).size(), px.size() / 20);
}

// Whatever the stream, nothing outside the output is written.
TEST(ImageCodec, DamagedStreamsStayInside) {
  std::mt19937 rng(99);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> s(rng() % 64);
    for (auto& b : s) b = uint8_t(rng());
    const size_t n = rng() % 200;
    const int64_t w = int64_t(rng() % 40) - 2;
    std::vector<uint8_t> buf(n + 32, 0xA5);
    DecodeResult r = image_decode(s.data(), s.size(), buf.data() + 16, n, w);
    EXPECT_LE(r.produced, n);
    EXPECT_LE(r.consumed, s.size());
    for (size_t k = 0; k < 16; ++k) {
      ASSERT_EQ(buf[k], 0xA5);
      ASSERT_EQ(buf[16 + n + k], 0xA5);
    }
    for (size_t k = r.produced; k < n; ++k) ASSERT_EQ(buf[16 + k], 0);
  }
  // A good stream cut short is damaged and keeps what it produced.
  std::vector<uint8_t> px = image_of("noise", 32, 32, rng);
  std::vector<uint8_t> enc = image_encode(px.data(), px.size(), 32);
  enc.resize(enc.size() / 2);
  DecodeResult r;
  std::vector<uint8_t> out = decode(enc, 1024, 32, &r);
  EXPECT_TRUE(r.damaged);
  EXPECT_GT(r.produced, 0u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(r.produced), px.begin()));
}

}  // namespace
}  // namespace velmo
