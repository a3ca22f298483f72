// What a picture becomes outside the board: a window icon (the bytes of a one-image
// icon file) and a mouse pointer (AND and XOR planes with a hot spot). Both are made on
// demand and kept with the picture; pictures are never changed in place while shared,
// so they stay valid for the picture's life.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/image_types.hpp"

namespace velmo {

inline constexpr size_t kIconFileBytes = 2238;

struct PointerShape {
  std::array<uint8_t, 128> and_plane{};  // 32 rows top first, 4 bytes each, high bit first
  std::array<uint8_t, 128> xor_plane{};
  int32_t hot_x = 16, hot_y = 16;        // column and plane row
};

struct PictureExtras {
  std::vector<uint8_t> icon_file;  // empty until made
  bool pointer_made = false;
  PointerShape pointer;
};

void free_picture_extras(PictureExtras* extras) noexcept;

// The icon file of a picture: 2238 bytes, 32 x 32, 8 bits, the palette with entry 0
// black, the pixels bottom-up and a mask that is set where a pixel is 0.
std::vector<uint8_t> icon_file_of(const uint8_t* pixels);
// The pointer planes of a picture (rows scanned from the bottom).
PointerShape pointer_of(const uint8_t* pixels);

// Cached in the picture: made once per picture object.
const std::vector<uint8_t>& picture_icon_file(const Picture& p);
const PointerShape& picture_pointer(const Picture& p);

}  // namespace velmo
