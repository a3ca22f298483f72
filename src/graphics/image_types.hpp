// The two image value types. A Picture is one 32 x 32 square of the board; a Background
// is an image of any size (a backdrop, or one phase of a sprite). Both are shared data
// objects (values/data_object.hpp) holding one palette index per pixel, rows bottom-up
// without padding: pixel (x, y) is byte y * width + x with y counted upward.
//
// Images loaded from the program stay compressed in the container until their pixels are
// first needed; then they are decoded into memory of their own and lose the container
// mark. Drawers classify an image once (opaque, with transparent or shadow pixels, or
// blank) and choose row copies, a per-pixel loop, or nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/checked_size.hpp"
#include "values/data_object.hpp"
#include "values/typed_list.hpp"

namespace velmo {

// The state field of both image objects.
enum ImageState : int32_t {
  kImageOpaque = 0,        // decoded; every pixel a colour
  kImageTransparent = 1,   // decoded; some pixels 0 or 1, not all 0
  kImageBlank = 2,         // decoded; every pixel 0
  kImageUnclassified = 3,  // decoded
  kImageCompressed = 4,    // still in the container
};

inline constexpr int kPictureSide = 32;
inline constexpr size_t kPictureBytes = 1024;
inline constexpr uint8_t kTransparentPixel = 0;
inline constexpr uint8_t kShadowPixel = 1;
inline constexpr int32_t kMaxImageSide = int32_t(kBudgetSide);  // sizes are kept as 16-bit values
// Backgrounds with more pixels are not made (8192 x 8192 worth): what would need more
// gives the empty background, so outside data cannot ask for gigabytes.
inline constexpr int64_t kMaxImagePixels = kBudgetPixels;

// The icon file and mouse pointer made from a picture on demand (image_icons.cpp).
struct PictureExtras;

struct PictureObject {
  int32_t refs;
  int32_t state;
  PictureExtras* extras;  // null until an icon or pointer is asked for
  uint8_t* pixels;        // kPictureBytes owned bytes once decoded
  const uint8_t* codec;   // state 4: the container's codec bytes
  uint32_t codec_size;
};

struct BackgroundObject {
  int32_t refs;
  int32_t state;
  int16_t width, height;  // 1 or more
  uint8_t* pixels;        // width * height owned bytes once decoded
  const uint8_t* codec;   // state 4: the container's codec bytes
  uint32_t codec_size;
};

struct PictureTraits {
  using Object = PictureObject;
  static Object* empty() noexcept;
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

struct BackgroundTraits {
  using Object = BackgroundObject;
  static Object* empty() noexcept;
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

using Picture = Ref<PictureTraits>;
using Background = Ref<BackgroundTraits>;
using PictureList = TypedList<Picture, kReferenceListFirstGrowth>;
using BackgroundList = TypedList<Background, kReferenceListFirstGrowth>;

// ---- making images ----

// A fresh picture: count 1, state 3, every pixel 0.
Picture new_picture();
// A fresh background of w x h (sizes clamped to 1 .. 32767), state 3, every pixel 0;
// the empty background when the area is above kMaxImagePixels.
Background new_background(int32_t w, int32_t h);
// Images over codec bytes that stay in the container: count at the container mark, so
// the slot that takes them (Ref::share) reads mark + 1. A background whose size lies
// outside 1 .. 32767, whose area is too large or whose codec bytes cannot make its pixels
// is the empty background.
PictureObject* container_picture(const uint8_t* codec, uint32_t size);
BackgroundObject* container_background(int32_t w, int32_t h, const uint8_t* codec, uint32_t size);

// ---- reading pixels ----

// Decodes a compressed image in place (state 4 becomes 3, the container mark goes).
void decode_image(PictureObject* p);
void decode_image(BackgroundObject* b);

// The pixels, decoded first when needed.
const uint8_t* picture_pixels(const Picture& p);
const uint8_t* background_pixels(const Background& b);

// Classifies a decoded image of state 3 (0, 1 or 2 result); other states are returned.
int32_t classify_pixels(const uint8_t* pixels, size_t n);
// Decodes and classifies; returns the class.
int32_t picture_class(const Picture& p);
int32_t background_class(const Background& b);

inline int32_t background_width(const Background& b) { return b->width; }
inline int32_t background_height(const Background& b) { return b->height; }

// ---- writing pixels ----

// Make unique for writing: a shared picture is replaced by a fresh one whose pixels the
// caller overwrites entirely. The state becomes 3. Returns the pixels.
uint8_t* picture_for_writing(Picture& p);
// Make unique with copy: a shared background is replaced by a copy (same size, state and
// pixels). Returns the pixels (state unchanged: the caller sets 3 when it changes them).
uint8_t* background_for_writing(Background& b);
// Replace with fresh: a new w x h background (sizes below 1 become 1).
uint8_t* background_replace_fresh(Background& b, int32_t w, int32_t h);

// ---- drawing ----

// The palette's shadow table: the index a shadow pixel turns a target pixel into.
const uint8_t* shadow_table();

// The common rule of drawing an image block over a target (both bottom-up with their own
// strides; the caller has clipped the block to both): class 2 draws nothing, class 0
// copies rows, class 1 keeps the target under 0 pixels and shadows it under 1 pixels.
void draw_image_block(uint8_t* target, size_t target_stride, const uint8_t* source, size_t source_stride,
                      int32_t w, int32_t h, int32_t image_class);

// The same per pixel for an image not yet classified (state 3): draws as class 1 and
// returns the class found on the way.
int32_t draw_and_classify(uint8_t* target, size_t target_stride, const uint8_t* source, size_t source_stride,
                          int32_t w, int32_t h);

}  // namespace velmo
