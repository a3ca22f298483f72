// Media in the source form: PNG files onto the palette and back, the sections' records,
// errors, and decompiling programs with media back to sources that rebuild byte for byte.
#include "authoring/media_source.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "authoring/builder.hpp"
#include "authoring/decompiler.hpp"
#include "authoring/media_png.hpp"
#include "graphics/image_codec.hpp"
#include "loader/container.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Two of these must not be alive at once in one process: the path depends only on the process id,
// so the first to go would delete the files of the other. Separate test processes get separate
// directories.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("velmo_media_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
};

// prog.vsrc is only a name and is not written here; its directory is where a source's relative
// names such as hero.png are found.
bool build_in(const TempDir& d, const std::string& src, ProgramImage& img, SourceError& err) {
  return build_program(src, d.file("prog.vsrc"), img, err);
}

// At offset at the record has a 32-bit byte count, then that many bytes of compressed pixels. n is
// the number of pixels to expect, and the caller has to pass an offset that lies inside the
// record.
std::vector<uint8_t> decoded(const std::vector<uint8_t>& rec, size_t at, size_t n, int width) {
  std::vector<uint8_t> px(n);
  image_decode(rec.data() + at + 4, read_u32(rec.data() + at), px.data(), n, width);
  return px;
}

// 16 x 16 has room for each of the 256 indices once. The index itself has to survive, not just the
// colour, so 0 and 1, which stand for transparent and shadow, are covered like the rest.
TEST(MediaPng, EveryIndexComesBackExactly) {
  IndexedImage img{16, 16, {}};
  for (int k = 0; k < 256; ++k) img.pixels.push_back(uint8_t(k));
  std::vector<uint8_t> png = encode_png(img);
  IndexedImage back;
  ASSERT_EQ(decode_png(png, back), "");
  EXPECT_EQ(back.width, 16);
  EXPECT_EQ(back.pixels, img.pixels);
}

// A PNG made elsewhere: RGBA pixels from a raw chunk stream.
std::vector<uint8_t> rgba_png(int w, int h, const std::vector<std::array<uint8_t, 4>>& px);

// One row with a pixel for each case. Alpha decides first: 0 and 63 give index 0 and 100 gives
// index 1; at 200 and 255 the colour is matched to the palette.
TEST(MediaPng, ForeignColoursComeOntoThePalette) {
  const std::array<RgbQuad, 256> pal = standard_palette();
  const std::vector<std::array<uint8_t, 4>> px = {
      {10, 20, 30, 0},                                 // transparent
      {10, 20, 30, 63},                                // still transparent
      {200, 0, 0, 100},                                // shadow
      {pal[80].red, pal[80].green, pal[80].blue, 255},  // a palette colour
      {255, 255, 255, 255},                            // white
      {1, 1, 2, 200},                                  // nearly black
  };
  IndexedImage back;
  ASSERT_EQ(decode_png(rgba_png(6, 1, px), back), "");
  EXPECT_EQ(back.pixels[0], 0);
  EXPECT_EQ(back.pixels[1], 0);
  EXPECT_EQ(back.pixels[2], 1);
  EXPECT_EQ(back.pixels[3], 80);
  EXPECT_EQ(back.pixels[4], 212);
  EXPECT_EQ(back.pixels[5], 223);
  EXPECT_NE(decode_png(std::vector<uint8_t>{1, 2, 3}, back), "");
  std::vector<uint8_t> cut = rgba_png(6, 1, px);
  // Removes the 12 bytes of the IEND chunk and the last 8 of IDAT, which are its Adler-32 and its
  // CRC.
  cut.resize(cut.size() - 20);
  EXPECT_NE(decode_png(cut, back), "");
}

TEST(MediaSource, SectionsBecomeRecords) {
  TempDir d;
  IndexedImage sheet{8, 6, {}};  // two phases of 4 x 3 in two directions
  // The value is 10 + 2 * direction + phase, so each 4 x 3 cell has its own: 10 and 11 in the
  // upper half, 12 and 13 in the lower.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) sheet.pixels.push_back(uint8_t(10 + (y / 3) * 2 + x / 4));
  d.write("hero.png", encode_png(sheet));
  ProgramImage img;
  SourceError err;
  ASSERT_TRUE(build_in(d, R"(
pictures
  grass fill 80
  stone fill 90
backgrounds
  sky fill 134 3 2
maps
  field
    legend
      "g" grass
      "s" stone 5
    rows
      "ggs"
      "sgg"
  plain
    size 2 2
    fill stone 9
  raw
    squares
      "7 0:3"
sprites
  hero "hero.png"
    phases 2
    directions 2
    still 1
    level -4
    steps 2.5
global
  picture p = stone
  map m = plain
  sprite s = hero
function main
)", img, err))
      << err.text();
  ASSERT_EQ(img.pictures.size(), 2u);
  EXPECT_EQ(decoded(img.pictures[1], 0, 1024, 32), std::vector<uint8_t>(1024, 90));
  ASSERT_EQ(img.backgrounds.size(), 1u);
  EXPECT_EQ(read_i32(img.backgrounds[0].data()), 3);
  EXPECT_EQ(decoded(img.backgrounds[0], 8, 6, 3), std::vector<uint8_t>(6, 134));

  ASSERT_EQ(img.maps.size(), 3u);
  const std::vector<uint8_t>& field = img.maps[0];
  EXPECT_EQ(read_i32(field.data()), 3);
  EXPECT_EQ(read_i32(field.data() + 4), 2);
  // Rows are written top first; the record's first row is the lowest.
  const std::pair<int32_t, uint32_t> want[] = {{1, 5}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 5}};
  // A square takes 8 bytes after the two sizes: the picture index, then an unsigned number. The
  // last one, k = 5, is at 48 and 52 and is the s that ends the top row.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(read_i32(field.data() + 8 + 8 * k), want[k].first) << k;
    EXPECT_EQ(read_u32(field.data() + 12 + 8 * k), want[k].second) << k;
  }
  EXPECT_EQ(read_u32(img.maps[1].data() + 12), 9u);
  EXPECT_EQ(read_i32(img.maps[2].data() + 8), 7);  // numbers are kept as written
  EXPECT_EQ(read_u32(img.maps[2].data() + 20), 3u);

  ASSERT_EQ(img.sprites.size(), 1u);
  const std::vector<uint8_t>& s = img.sprites[0];
  EXPECT_EQ(read_i32(s.data()), 2);
  EXPECT_EQ(read_u16(s.data() + 12), 4);  // the frame size from the sheet
  EXPECT_EQ(read_u16(s.data() + 14), 3);
  EXPECT_EQ(read_i32(s.data() + 20), -4);
  EXPECT_EQ(read_f64(s.data() + 24), 2.5);
  // Image k * p + f: direction k on sheet row k, phase f in column f.
  size_t at = 32;
  // For k = 3 this expects 10 + 2 + 1 = 13, the lower right cell. The images lie one after
  // another, each with its own byte count, so the next offset is known only after reading the
  // current count.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(decoded(s, at, 12, 4), std::vector<uint8_t>(12, uint8_t(10 + (k / 2) * 2 + k % 2))) << k;
    at += 4 + read_u32(s.data() + at);
  }
  EXPECT_EQ(at, s.size());

  // Declarations name their entries; sprites carry their property children.
  ASSERT_GE(img.global.size(), 10u);
  // Both are 1 because stone and plain are the second entries of their sections. The sprite
  // follows at 2, with its property children from 3 on.
  EXPECT_EQ(img.global[0].data_index, 1);
  EXPECT_EQ(img.global[1].data_index, 1);
  EXPECT_EQ(img.global[2].id, 49);
  EXPECT_EQ(img.global[3].id, 250);
  EXPECT_EQ(img.global[9].id, 637);
}

// Each source has one mistake in an otherwise complete program. A fragment of the message is
// compared as well, to tell the intended error from a failure for another reason.
TEST(MediaSource, Errors) {
  TempDir d;
  // 8 x 8 serves two cases: it is not the 32 x 32 of a picture, and its width does not divide by 3
  // phases.
  IndexedImage small{8, 8, std::vector<uint8_t>(64, 5)};
  d.write("small.png", encode_png(small));
  const struct {
    const char* src;
    const char* message;
  } cases[] = {
      {"pictures\n  a \"small.png\"\nfunction main\n", "32 x 32"},
      {"pictures\n  a \"missing.png\"\nfunction main\n", "cannot read"},
      {"pictures\n  a fill 300\nfunction main\n", "outside"},
      {"pictures\n  a fill 1\n  a fill 2\nfunction main\n", "named twice"},
      {"maps\n  m\n    legend\n      \".\" 0\n    rows\n      \"..\"\n      \".x\"\nfunction main\n", "legend"},
      {"maps\n  m\n    legend\n      \".\" 0\n    rows\n      \"..\"\n      \".\"\nfunction main\n", "differ"},
      {"maps\n  m\n    legend\n      \".\" nothing\nfunction main\n", "no picture"},
      {"maps\n  m\n    fill 0\nfunction main\n", "rows, squares or a size"},
      {"sprites\n  s \"small.png\"\n    phases 3\nfunction main\n", "split"},
      {"sprites\n  s\n    size 4 4\nfunction main\n", "size and fill"},
      {"global\n  picture p = nothing\nfunction main\n", "no picture is named"},
      {"pictures\n  a fill 1\npictures\n  b fill 2\nfunction main\n", "second pictures"},
  };
  for (const auto& c : cases) {
    ProgramImage img;
    SourceError err;
    EXPECT_FALSE(build_in(d, c.src, img, err)) << c.src;
    EXPECT_NE(err.message.find(c.message), std::string::npos) << err.text();
    EXPECT_GT(err.line, 0);
  }
}

TEST(MediaSource, DecompiledProgramsWithMediaRebuildByteForByte) {
  TempDir d;
  IndexedImage pic{32, 32, {}}, bg{5, 3, {}}, sheet{6, 2, {}};
  // Multiples of 37 become 0 and the remaining multiples of 41 become 1, which scatters
  // transparent and shadow pixels among the values 2 to 201.
  for (int k = 0; k < 1024; ++k) pic.pixels.push_back(uint8_t(k % 37 == 0 ? 0 : k % 41 == 0 ? 1 : 2 + k % 200));
  for (int k = 0; k < 15; ++k) bg.pixels.push_back(uint8_t(100 + k));
  for (int k = 0; k < 12; ++k) sheet.pixels.push_back(uint8_t(k < 6 ? 50 : 0));
  d.write("pic.png", encode_png(pic));
  d.write("bg.png", encode_png(bg));
  d.write("sheet.png", encode_png(sheet));
  std::string big_map = "maps\n  wide\n    squares\n      \"";
  for (int k = 0; k < 70; ++k) big_map += std::to_string(k % 2) + ":" + std::to_string(k) + " ";
  big_map += "\"\n";
  const std::string src = R"(pictures
  p "pic.png"
  q fill 7
backgrounds
  b "bg.png"
)" + big_map + R"(  small
    legend
      "a" p
      "b" q 3
      "c" 12
    rows
      "ab"
      "cb"
sprites
  s "sheet.png"
    phases 3
    directions 1
    still 2
    time 110
    level 7
    steps 0.25
global
  sprite hero = 0
  picture pp = q
function main
  do
    hero.x = 3
    hero.vis = true
    hero.phase = (add hero.phase 1)
)";
  ProgramImage img;
  SourceError err;
  ASSERT_TRUE(build_in(d, src, img, err)) << err.text();
  const std::vector<uint8_t> first = write_image(img, kDefaultScrambleKey);

  std::vector<MediaFile> files;
  const std::string text = decompile_program(img, "again", files);
  EXPECT_EQ(files.size(), 4u);  // two pictures, a background, a sprite sheet
  for (const MediaFile& f : files) d.write(f.name, f.bytes);
  EXPECT_NE(text.find("hero.phase"), std::string::npos) << text;
  EXPECT_NE(text.find("squares"), std::string::npos) << text;  // 70 kinds of square
  EXPECT_NE(text.find("legend"), std::string::npos) << text;
  ProgramImage again;
  ASSERT_TRUE(build_in(d, text, again, err)) << err.text() << "\n" << text;
  EXPECT_EQ(write_image(again, kDefaultScrambleKey), first) << text;

  const std::vector<MediaFile> extracted = extract_media(img);
  ASSERT_EQ(extracted.size(), 2u + 1u + 2u + 1u);  // and one image per map
  IndexedImage map_image;
  // Entry 3 is the first map, after two pictures and a background. Its 70 squares of 32 pixels
  // give a width of 2240.
  ASSERT_EQ(decode_png(extracted[3].bytes, map_image), "");
  EXPECT_EQ(map_image.width, 70 * 32);
}

// ---- a PNG writer independent of the engine's ----

uint32_t crc(const std::vector<uint8_t>& b, size_t from) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < b.size(); ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
void be32(std::vector<uint8_t>& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}
// The length counts the data alone, while the CRC covers type and data; at is therefore taken
// after the length. type needs four characters, and its end zero is not copied.
void chunk(std::vector<uint8_t>& o, const char* type, const std::vector<uint8_t>& data) {
  be32(o, uint32_t(data.size()));
  const size_t at = o.size();
  o.insert(o.end(), type, type + 4);
  o.insert(o.end(), data.begin(), data.end());
  be32(o, crc(o, at));
}

std::vector<uint8_t> rgba_png(int w, int h, const std::vector<std::array<uint8_t, 4>>& px) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr, raw, z;
  be32(ihdr, uint32_t(w));
  be32(ihdr, uint32_t(h));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.insert(raw.end(), px[size_t(y * w + x)].begin(), px[size_t(y * w + x)].end());
  }
  // A stored (uncompressed) deflate stream with its Adler-32.
  z = {0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8), uint8_t(~raw.size()), uint8_t(~raw.size() >> 8)};
  // The length in the block header has 16 bits, low byte first, followed by its complement: 25
  // bytes, as for a 6 x 1 image, give 19 00 E6 FF. raw must therefore stay at or below 65535
  // bytes.
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  // The order matters: b adds up the values of a after each update. b goes into the high half of
  // the checksum.
  for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
  be32(z, b << 16 | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace
}  // namespace velmo
