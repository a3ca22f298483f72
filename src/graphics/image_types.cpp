/*
 * Holds the making, decoding, classifying and drawing of palette-index images. An image over
 * container bytes starts compressed; decode_image gives it pixels of its own in the unclassified
 * state, and picture_class or background_class then stores the class that draw_image_block uses to
 * choose its path. Reading functions take const handles yet change the shared object, so its other
 * holders see the decoded pixels and the class too. Writing goes through the functions that first
 * secure an unshared object.
 */
#include "graphics/image_types.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include "graphics/image_codec.hpp"
#include "graphics/image_icons.hpp"
#include "runtime/palette.hpp"
#include "values/memory.hpp"

namespace velmo {
namespace {

// The empty images: never written (writers make a fresh object first), never freed.
constinit uint8_t g_empty_pixels[kPictureBytes] = {};
constinit PictureObject g_empty_picture = {1, kImageUnclassified, nullptr, g_empty_pixels, nullptr, 0};
// 32 x 32 is exactly the 1024 bytes of the shared block, so reads by area() stay inside it.
constinit BackgroundObject g_empty_background = {1, kImageUnclassified, 32, 32, g_empty_pixels, nullptr, 0};

uint8_t* zeroed_pixels(size_t n) {
  auto* p = static_cast<uint8_t*>(checked_malloc(n));
  std::memset(p, 0, n);
  return p;
}

PictureObject* new_picture_object() {
  auto* p = static_cast<PictureObject*>(checked_malloc(sizeof(PictureObject)));
  *p = PictureObject{1, kImageUnclassified, nullptr, zeroed_pixels(kPictureBytes), nullptr, 0};
  return p;
}

int32_t clamp_side(int32_t v) { return v < 1 ? 1 : v > kMaxImageSide ? kMaxImageSide : v; }

// Clamping keeps the 16-bit casts in range, but the area is not checked here: new_background tests
// too_large first, and clone passes sizes an object already has.
BackgroundObject* new_background_object(int32_t w, int32_t h) {
  w = clamp_side(w);
  h = clamp_side(h);
  auto* b = static_cast<BackgroundObject*>(checked_malloc(sizeof(BackgroundObject)));
  *b = BackgroundObject{1, kImageUnclassified, int16_t(w), int16_t(h), zeroed_pixels(size_t(w) * size_t(h)), nullptr, 0};
  return b;
}

// Measures the clamped sides, as those are what would be allocated: 0 x 40000 counts as 1 x 32767
// and passes.
bool too_large(int32_t w, int32_t h) { return int64_t(clamp_side(w)) * clamp_side(h) > kMaxImagePixels; }

size_t area(const BackgroundObject& b) { return size_t(b.width) * size_t(b.height); }

}  // namespace

// ---- traits ----

PictureObject* PictureTraits::empty() noexcept { return &g_empty_picture; }

// The codec bytes are not freed, because they belong to the container. The shared empty block is
// recognised by its address, as it never came from the allocator.
void PictureTraits::destroy(PictureObject* p) noexcept {
  free_picture_extras(p->extras);
  if (p->pixels != g_empty_pixels) checked_free(p->pixels);
  checked_free(p);
}

// A compressed source is decoded straight into the copy and stays compressed itself; the copy is
// then unclassified. Otherwise the class is copied with the pixels it describes. The extras are
// not copied, so the copy starts without an icon or pointer.
PictureObject* PictureTraits::clone(const PictureObject& source) {
  PictureObject* p = new_picture_object();
  if (source.state == kImageCompressed) {
    image_decode(source.codec, source.codec_size, p->pixels, kPictureBytes, kPictureSide);
  } else {
    std::memcpy(p->pixels, source.pixels, kPictureBytes);
    p->state = source.state;
  }
  return p;
}

BackgroundObject* BackgroundTraits::empty() noexcept { return &g_empty_background; }

void BackgroundTraits::destroy(BackgroundObject* b) noexcept {
  if (b->pixels != g_empty_pixels) checked_free(b->pixels);
  checked_free(b);
}

BackgroundObject* BackgroundTraits::clone(const BackgroundObject& source) {
  BackgroundObject* b = new_background_object(source.width, source.height);
  if (source.state == kImageCompressed) {
    image_decode(source.codec, source.codec_size, b->pixels, area(*b), b->width);
  } else {
    std::memcpy(b->pixels, source.pixels, area(*b));
    b->state = source.state;
  }
  return b;
}

// ---- making ----

Picture new_picture() { return Picture::adopt(new_picture_object()); }

Background new_background(int32_t w, int32_t h) {
  if (too_large(w, h)) return Background();
  return Background::adopt(new_background_object(w, h));
}

// The codec bytes are referenced, not copied, so they must stay in place until the image is
// decoded or destroyed.
PictureObject* container_picture(const uint8_t* codec, uint32_t size) {
  auto* p = static_cast<PictureObject*>(checked_malloc(sizeof(PictureObject)));
  *p = PictureObject{kContainerMark, kImageCompressed, nullptr, nullptr, codec, size};
  return p;
}

BackgroundObject* container_background(int32_t w, int32_t h, const uint8_t* codec, uint32_t size) {
  // Checked before the casts to 16 bits below, which would otherwise cut an oversized side down to
  // a wrong one.
  if (w < 1 || h < 1 || image_pixels(w, h) < 0 || !stream_fills(uint64_t(w) * uint64_t(h), size))
    return &g_empty_background;
  auto* b = static_cast<BackgroundObject*>(checked_malloc(sizeof(BackgroundObject)));
  *b = BackgroundObject{kContainerMark, kImageCompressed, int16_t(w), int16_t(h), nullptr, codec, size};
  return b;
}

// ---- reading ----

void decode_image(PictureObject* p) {
  // Lets callers decode without asking first: an image already decoded, or one of the static empty
  // ones, leaves at once.
  if (p->state != kImageCompressed) return;
  p->pixels = static_cast<uint8_t*>(checked_malloc(kPictureBytes));
  image_decode(p->codec, p->codec_size, p->pixels, kPictureBytes, kPictureSide);
  p->codec = nullptr;
  p->codec_size = 0;
  p->state = kImageUnclassified;
  // The pixels are now the object's own, so the count must lose the mark that stood for container
  // data.
  clear_container_mark(p);
}

void decode_image(BackgroundObject* b) {
  if (b->state != kImageCompressed) return;
  b->pixels = static_cast<uint8_t*>(checked_malloc(area(*b)));
  image_decode(b->codec, b->codec_size, b->pixels, area(*b), b->width);
  b->codec = nullptr;
  b->codec_size = 0;
  b->state = kImageUnclassified;
  clear_container_mark(b);
}

const uint8_t* picture_pixels(const Picture& p) {
  decode_image(p.get_mutable());
  return p->pixels;
}

const uint8_t* background_pixels(const Background& b) {
  decode_image(b.get_mutable());
  return b->pixels;
}

// Skipping the leading zeros settles two cases at once: reaching the end means blank (also for n =
// 0), and stopping after at least one zero means transparent. Otherwise the scan goes on from
// pixel 0 for a 0 or 1. So {0, 0, 5} and {5, 1, 7} give 1, {5, 7} gives 0, and {1, 1} gives 1,
// since shadows are not blank.
int32_t classify_pixels(const uint8_t* px, size_t n) {
  size_t k = 0;
  while (k < n && px[k] == kTransparentPixel) ++k;
  if (k == n) return kImageBlank;
  if (k > 0) return kImageTransparent;
  for (; k < n; ++k)
    if (px[k] <= kShadowPixel) return kImageTransparent;
  return kImageOpaque;
}

int32_t picture_class(const Picture& p) {
  PictureObject* o = p.get_mutable();
  decode_image(o);
  if (o->state == kImageUnclassified) o->state = classify_pixels(o->pixels, kPictureBytes);
  return o->state;
}

int32_t background_class(const Background& b) {
  BackgroundObject* o = b.get_mutable();
  decode_image(o);
  if (o->state == kImageUnclassified) o->state = classify_pixels(o->pixels, area(*o));
  return o->state;
}

// ---- writing ----

uint8_t* picture_for_writing(Picture& p) {
  // A compressed picture is replaced, not decoded, since the caller overwrites every pixel anyway.
  if (p.use_count() != 1 || p.is_empty_object() || p->state == kImageCompressed) {
    p = new_picture();
  } else if (p->extras) {
    // The icon and pointer were made from the old pixels.
    free_picture_extras(p->extras);
    // Without this, destroy would free the extras a second time.
    p.get_mutable()->extras = nullptr;
  }
  PictureObject* o = p.get_mutable();
  o->state = kImageUnclassified;
  return o->pixels;
}

uint8_t* background_for_writing(Background& b) {
  // Decoding comes first because the old pixels are kept: an unshared background is returned as it
  // is and must already have them.
  decode_image(b.get_mutable());
  return b.make_unique()->pixels;
}

uint8_t* background_replace_fresh(Background& b, int32_t w, int32_t h) {
  b = new_background(w, h);
  // An area above the limit yields the static empty background, which must not be written, so a
  // writable 1 x 1 takes its place. Callers must therefore read the size back from b.
  if (b.is_empty_object()) b = Background::adopt(new_background_object(1, 1));
  return b.get_mutable()->pixels;
}

// ---- drawing ----

const uint8_t* shadow_table() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    fill_shadow_table(t);
    return t;
  }();
  return table.data();
}

void draw_image_block(uint8_t* target, size_t ts, const uint8_t* source, size_t ss, int32_t w, int32_t h,
                      int32_t image_class) {
  // A negative w would turn into a huge size_t in the row copy below.
  if (w <= 0 || h <= 0 || image_class == kImageBlank) return;
  if (image_class == kImageOpaque) {
    for (int32_t y = 0; y < h; ++y) std::memcpy(target + size_t(y) * ts, source + size_t(y) * ss, size_t(w));
    return;
  }
  const uint8_t* shadow = shadow_table();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* t = target + size_t(y) * ts;
    const uint8_t* s = source + size_t(y) * ss;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = s[x];
      // Source 0, 1, 9 over target 5, 5, 5 leaves 5, shadow[5], 9.
      if (v > kShadowPixel) t[x] = v;
      else if (v == kShadowPixel) t[x] = shadow[t[x]];
    }
  }
}

// The class covers just the w x h block visited, so it holds for the whole image only when the
// block is the whole image. A block of shadows alone sets both flags and gives 1, as
// classify_pixels does.
int32_t draw_and_classify(uint8_t* target, size_t ts, const uint8_t* source, size_t ss, int32_t w, int32_t h) {
  const uint8_t* shadow = shadow_table();
  bool any_nonzero = false, any_special = false;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* t = target + size_t(y) * ts;
    const uint8_t* s = source + size_t(y) * ss;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = s[x];
      if (v > kShadowPixel) {
        t[x] = v;
        any_nonzero = true;
      } else {
        any_special = true;
        if (v == kShadowPixel) {
          t[x] = shadow[t[x]];
          any_nonzero = true;
        }
      }
    }
  }
  if (!any_nonzero) return kImageBlank;
  return any_special ? kImageTransparent : kImageOpaque;
}

}  // namespace velmo
