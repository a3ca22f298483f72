/*
 * Turns the 1024 pixels of a picture into icon file bytes and pointer planes, and keeps both in an
 * extras record that the picture object owns. The cached readers decode the picture first, create
 * the record if it is missing and fill only the part asked for.
 */
#include "graphics/image_icons.hpp"

#include "runtime/little_endian.hpp"
#include "runtime/palette.hpp"

namespace velmo {
namespace {


PictureExtras& extras_of(const Picture& p) {
  PictureObject* o = p.get_mutable();
  if (!o->extras) o->extras = new PictureExtras;
  return *o->extras;
}

}  // namespace

void free_picture_extras(PictureExtras* extras) noexcept { delete extras; }

std::vector<uint8_t> icon_file_of(const uint8_t* px) {
  std::vector<uint8_t> f;
  f.reserve(kIconFileBytes);
  // Directory: one 32 x 32 icon image at offset 22.
  append_u16(f, 0);
  append_u16(f, 1);
  append_u16(f, 1);
  f.push_back(32);
  f.push_back(32);
  for (int k = 0; k < 6; ++k) f.push_back(0);
  // 40 header bytes, 1024 of palette, 1024 of pixels and 128 of mask make 2216; the 22 directory
  // bytes bring the file to 2238.
  append_u32(f, 2216);
  append_u32(f, 22);
  // Bitmap header: twice the height for the colour plane and the mask.
  append_u32(f, 40);
  append_u32(f, 32);
  append_u32(f, 64);
  append_u16(f, 1);
  append_u16(f, 8);
  append_u32(f, 0);
  append_u32(f, 1024);
  for (int k = 0; k < 4; ++k) append_u32(f, 0);
  const std::array<RgbQuad, 256> pal = standard_palette();
  append_u32(f, 0);
  for (size_t i = 1; i < 256; ++i) {
    f.push_back(pal[i].blue);
    f.push_back(pal[i].green);
    f.push_back(pal[i].red);
    f.push_back(0);
  }
  f.insert(f.end(), px, px + kPictureBytes);
  for (int y = 0; y < 32; ++y)
    for (int b = 0; b < 4; ++b) {
      uint8_t m = 0;
      for (int k = 0; k < 8; ++k)
        if (px[y * 32 + b * 8 + k] == kTransparentPixel) m |= uint8_t(0x80 >> k);
      f.push_back(m);
    }
  return f;
}

PointerShape pointer_of(const uint8_t* px) {
  PointerShape s;
  for (int y = 0; y < 32; ++y) {
    const int row = 31 - y;  // planes run from the top
    for (int x = 0; x < 32; ++x) {
      const int c = px[y * 32 + x];
      bool and_bit, xor_bit;
      // AND 1 with XOR 0 keeps the screen, 1 with 1 inverts it, 0 with 0 gives black and 0 with 1
      // white. From 63 to 127 the remainder decides: 68 leaves 0 and is white, 71 leaves 3 and is
      // black.
      if (c == 0 || (c >= 128 && c <= 211)) and_bit = true, xor_bit = false;
      else if (c <= 62) and_bit = true, xor_bit = true;
      else if (c <= 127) and_bit = false, xor_bit = (c - 2) % 6 <= 2;
      else and_bit = false, xor_bit = c <= 217;
      const size_t at = size_t(row) * 4 + size_t(x) / 8;
      const uint8_t bit = uint8_t(0x80 >> (x % 8));
      if (and_bit) s.and_plane[at] |= bit;
      if (xor_bit) s.xor_plane[at] |= bit;
      // The last match in scan order wins, so the hot spot is the rightmost such pixel of the
      // highest row that has one.
      if (c >= 50 && c <= 211) s.hot_x = x, s.hot_y = row;
    }
  }
  return s;
}

const std::vector<uint8_t>& picture_icon_file(const Picture& p) {
  const uint8_t* px = picture_pixels(p);
  PictureExtras& x = extras_of(p);
  if (x.icon_file.empty()) x.icon_file = icon_file_of(px);
  return x.icon_file;
}

const PointerShape& picture_pointer(const Picture& p) {
  const uint8_t* px = picture_pixels(p);
  PictureExtras& x = extras_of(p);
  if (!x.pointer_made) {
    x.pointer = pointer_of(px);
    x.pointer_made = true;
  }
  return x.pointer;
}

}  // namespace velmo
