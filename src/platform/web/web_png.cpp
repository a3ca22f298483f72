// PNG files in the web build: written here (board snapshots of headless runs under node,
// pictures a program saves), with the image data in stored deflate blocks, which every
// PNG reader takes; read by web_png_read.cpp.
#include <array>
#include <cstring>

#include "platform/png_codec.hpp"
#include "platform/web/web_png_read.hpp"
#include "platform/web/web_tables.hpp"

// Tells the page that a board snapshot is being written (it keeps the canvas with it).
extern "C" void velmo_web_snapshot_taken();

namespace velmo {
namespace {

// The table of the reflected CRC-32 that PNG uses, built once on the first call; each entry is the
// remainder of one byte value after eight shifts.
const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> t = [] {
    std::array<uint32_t, 256> r{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      r[n] = c;
    }
    return r;
  }();
  return t;
}

// Most significant byte first, the order PNG fields and the Adler-32 of a zlib stream are stored
// in.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put_u32(out, uint32_t(data.size()));
  // The check covers the type and the data but not the length, so the start is taken after the
  // length is written.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = start; i < out.size(); ++i) c = crc_table()[(c ^ out[i]) & 0xFF] ^ (c >> 8);
  put_u32(out, c ^ 0xFFFFFFFFu);
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  // Deflate with a 32 KB window; as a 16-bit number the two bytes must be a multiple of 31, and
  // 0x7801 is 31 * 991.
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty input still gives the final block a reader needs. 70000
  // bytes give blocks of 65535 and 4465.
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    // Bit 0 marks the last block and the two type bits are 0 for stored; the rest pads to the byte
    // boundary where the length must start.
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, then its complement: 300 is written as 2C 01 D3 FE.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(z, (b << 16) | a);
  return z;
}

void header(std::vector<uint8_t>& out, int width, int height, uint8_t colour_type) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(kSignature, kSignature + 8);
  std::vector<uint8_t> ihdr;
  put_u32(ihdr, uint32_t(width));
  put_u32(ihdr, uint32_t(height));
  // Eight bits a sample, then the colour type; the zeros are deflate, the standard filter set and
  // no interlacing.
  ihdr.insert(ihdr.end(), {8, colour_type, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
}

std::string decode(std::span<const uint8_t> bytes, const PngPalette& palette, int max_side, int64_t max_pixels,
                   PngImage& out) {
  return web_png_decode(bytes, palette, max_side, max_pixels, out);
}

bool encode_indexed(int width, int height, const uint8_t* pixels, const PngPalette& palette,
                    std::vector<uint8_t>& out) {
  if (width < 1 || height < 1) return false;
  header(out, width, height, 3);
  // All 256 entries of three bytes are written, whatever colours the picture uses, so that
  // web_png_decode can recognise the palette and give indices back.
  std::vector<uint8_t> plte(&palette.rgb[0][0], &palette.rgb[0][0] + 768);
  chunk(out, "PLTE", plte);
  // Entries without a tRNS value are opaque by the PNG rules, so two values suffice; the reader
  // compares later ones with 255.
  chunk(out, "tRNS", {palette.alpha[0], palette.alpha[1]});
  std::vector<uint8_t> raw;
  raw.reserve(size_t(width + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    // Each row starts with its filter type; 0 leaves the row as it is.
    raw.push_back(0);
    raw.insert(raw.end(), pixels + size_t(y) * size_t(width), pixels + size_t(y + 1) * size_t(width));
  }
  chunk(out, "IDAT", zlib_stored(raw));
  chunk(out, "IEND", {});
  return true;
}

bool encode_rgb(int width, int height, const uint32_t* rgb, std::vector<uint8_t>& out) {
  if (width < 1 || height < 1) return false;
  // Called after the size check, so a refused picture is not announced to the page.
  velmo_web_snapshot_taken();
  header(out, width, height, 2);
  std::vector<uint8_t> raw;
  raw.reserve(size_t(width * 3 + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) {
      const uint32_t c = rgb[size_t(y) * size_t(width) + size_t(x)];
      // The pixel is 0xRRGGBB; its top byte is dropped.
      raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  }
  chunk(out, "IDAT", zlib_stored(raw));
  chunk(out, "IEND", {});
  return true;
}

const PngCodecTable kTable = {decode, encode_indexed, encode_rgb};

}  // namespace

const void* web_png_table() { return &kTable; }

}  // namespace velmo
