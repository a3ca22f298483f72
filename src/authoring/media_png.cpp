/*
 * Converts between PNG files and images of palette indices. The PNG format itself is handled by
 * the codec table from png_codec(), which may be absent; decoding then gives an error text and
 * encoding an empty vector. Both directions hand the codec the same palette, and pixels that come
 * back as full colour are mapped to indices by one shared ColourMatcher.
 */
#include "authoring/media_png.hpp"

#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "platform/backend_module.hpp"
#include "platform/png_codec.hpp"
#include "runtime/checked_size.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {

constexpr int kMaxSide = int(kBudgetSide);
constexpr int64_t kMaxPixels = kBudgetPixels;  // as many as the engine keeps in one image
constexpr uint8_t kShadowAlpha = 128;

// The palette written into PNGs: the engine's colours, 0 and 1 see-through.
const PngPalette& export_palette() {
  static const PngPalette p = [] {
    PngPalette e{};
    const std::array<RgbQuad, 256> pal = standard_palette();
    for (size_t i = 0; i < 256; ++i) {
      e.rgb[i][0] = pal[i].red;
      e.rgb[i][1] = pal[i].green;
      e.rgb[i][2] = pal[i].blue;
    }
    // These alpha values must stay within the ranges that ColourMatcher::index tests: 0 is below
    // 64 and gives index 0 again, 128 lies from 64 to 191 and gives index 1.
    e.alpha[0] = 0;
    e.alpha[1] = kShadowAlpha;
    return e;
  }();
  return p;
}

// Colours onto the palette: exact palette colours first, the 18-bit lookup otherwise.
struct ColourMatcher {
  std::unique_ptr<PaletteState> state = std::make_unique<PaletteState>();
  std::map<uint32_t, uint8_t> exact;
  bool lookup_ok = false;

  ColourMatcher() {
    lookup_ok = build_palette(*state);
    const std::array<RgbQuad, 256> pal = standard_palette();
    // Runs downwards so that the lowest index wins when two entries share a colour. Indices 0 and
    // 1 are left out because they are chosen by alpha alone.
    for (int i = 223; i >= 2; --i) exact[uint32_t(pal[size_t(i)].red) << 16 | uint32_t(pal[size_t(i)].green) << 8 | pal[size_t(i)].blue] = uint8_t(i);
  }
  uint8_t index(uint8_t r, uint8_t g, uint8_t b, uint8_t a) const {
    // Alpha decides first, so the colour of a see-through pixel has no effect.
    if (a < 64) return 0;
    if (a < 192) return 1;
    auto it = exact.find(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    if (it != exact.end()) return it->second;
    if (lookup_ok) return colour_lookup(*state, r, g, b);
    return nearest_palette_index(standard_palette(), r, g, b);
  }
};
const ColourMatcher& matcher() {
  static const ColourMatcher m;
  return m;
}

}  // namespace

std::string decode_png(std::span<const uint8_t> bytes, IndexedImage& out) {
  const PngCodecTable* codec = png_codec();
  if (!codec) return "cannot read PNG files: " + backend_module_error();
  PngImage file;
  const std::string err = codec->decode(bytes, export_palette(), kMaxSide, kMaxPixels, file);
  if (!err.empty()) return err;
  IndexedImage img;
  img.width = file.width;
  img.height = file.height;
  if (file.indexed) {
    img.pixels = std::move(file.pixels);
  } else {
    const ColourMatcher& m = matcher();
    img.pixels.resize(size_t(img.width) * size_t(img.height));
    for (size_t k = 0; k < img.pixels.size(); ++k) {
      // Full-colour pixels take four bytes in the order red, green, blue, alpha, so pixel 3 starts
      // at byte 12.
      const uint8_t* p = file.pixels.data() + k * 4;
      img.pixels[k] = m.index(p[0], p[1], p[2], p[3]);
    }
  }
  // Assigned only at the end, so `out` keeps its old content when decoding fails.
  out = std::move(img);
  return "";
}

std::vector<uint8_t> encode_png(const IndexedImage& image) {
  // The codec gets a bare pointer, so the pixel count must match the dimensions before the call.
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() != size_t(image.width) * size_t(image.height))
    return {};
  const PngCodecTable* codec = png_codec();
  std::vector<uint8_t> out;
  if (!codec || !codec->encode_indexed(image.width, image.height, image.pixels.data(), export_palette(), out)) return {};
  return out;
}

// Row 0 of the result is the last source row; flipping twice restores the image. `pixels` must
// hold width * height bytes.
std::vector<uint8_t> flip_rows(const uint8_t* pixels, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(width), pixels + size_t(height - 1 - y) * size_t(width), size_t(width));
  return out;
}

}  // namespace velmo
