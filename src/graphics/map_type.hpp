// The Map value: a grid of squares, each holding a Picture and a 32-bit square value whose
// bit fields the characters' commands address. Row 0 is the lowest row; square (x, y) is
// record y * width + x. Map 0 of the Map list is the board (graphics/board.hpp).
#pragma once
#include <cstdint>

#include "graphics/image_types.hpp"
#include "runtime/checked_size.hpp"
#include "values/data_object.hpp"
#include "values/typed_list.hpp"

namespace velmo {

struct MapSquare {
  Picture picture;
  uint32_t value = 0;
};

struct MapObject {
  int32_t refs;
  int32_t width, height;  // squares, at least 1
  MapSquare* squares;     // width * height
};

// Maps with more squares are not made; what would need more gives the empty map.
inline constexpr int64_t kMaxMapSquares = kBudgetSquares;

struct MapTraits {
  using Object = MapObject;
  static Object* empty() noexcept;  // 1 x 1, the empty picture, value 0
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

using Map = Ref<MapTraits>;
using MapList = TypedList<Map, kReferenceListFirstGrowth>;

// A fresh w x h map (count 1) with every square holding `fill` and value 0; the empty
// map when a size is below 1 or the area is above kMaxMapSquares.
Map new_map(int32_t w, int32_t h, const Picture& fill);

// The square at (x, y), or null outside the map.
inline const MapSquare* map_square(const Map& m, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= m->width || y >= m->height) return nullptr;
  return m->squares + (y * m->width + x);
}

// Square value fields: numbers 1..3 and flags 1..5.
struct SquareField {
  int shift;
  uint32_t mask;  // before the shift
};
inline constexpr SquareField kNumberFields[3] = {{0, 0x3FF}, {10, 0x3FF}, {20, 0x7F}};
inline constexpr int kFlagShift[5] = {27, 28, 29, 30, 31};

inline uint32_t square_field(uint32_t value, int field) {
  const SquareField f = kNumberFields[field];
  return (value >> f.shift) & f.mask;
}
// Stores n into a number field, wrapping into its bits; the other bits stay.
inline uint32_t with_square_field(uint32_t value, int field, int32_t n) {
  const SquareField f = kNumberFields[field];
  return (value & ~(f.mask << f.shift)) | ((uint32_t(n) & f.mask) << f.shift);
}
inline bool square_flag(uint32_t value, int flag) { return (value >> kFlagShift[flag]) & 1; }
inline uint32_t with_square_flag(uint32_t value, int flag, bool on) {
  const uint32_t bit = uint32_t(1) << kFlagShift[flag];
  return on ? value | bit : value & ~bit;
}

}  // namespace velmo
