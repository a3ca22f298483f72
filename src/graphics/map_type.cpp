/*
 * Allocates, copies and releases grids of squares for the shared Map type. The grid is raw memory,
 * so squares are constructed and destroyed by hand around checked_malloc and checked_free.
 */
#include "graphics/map_type.hpp"

#include <cstdlib>
#include <new>

#include "values/memory.hpp"

namespace velmo {
namespace {

MapObject* allocate_map(int32_t w, int32_t h) {
  auto* m = static_cast<MapObject*>(checked_malloc(sizeof(MapObject)));
  const size_t n = size_t(w) * size_t(h);
  m->refs = 1;
  m->width = w;
  m->height = h;
  m->squares = static_cast<MapSquare*>(checked_malloc(sizeof(MapSquare) * n));
  // Each square holds a Picture handle, and assigning to one that was never constructed would
  // treat garbage as an old picture to release.
  for (size_t k = 0; k < n; ++k) ::new (static_cast<void*>(m->squares + k)) MapSquare();
  return m;
}

}  // namespace

// Made once and never freed, so no destructor at exit can reach a released empty map.
MapObject* MapTraits::empty() noexcept {
  static MapObject* const e = allocate_map(1, 1);
  return e;
}

void MapTraits::destroy(MapObject* m) noexcept {
  const size_t n = size_t(m->width) * size_t(m->height);
  // Running the destructors lets go of each square's picture before the memory goes.
  for (size_t k = 0; k < n; ++k) m->squares[k].~MapSquare();
  checked_free(m->squares);
  checked_free(m);
}

MapObject* MapTraits::clone(const MapObject& source) {
  MapObject* m = allocate_map(source.width, source.height);
  const size_t n = size_t(source.width) * size_t(source.height);
  for (size_t k = 0; k < n; ++k) m->squares[k] = source.squares[k];
  return m;
}

Map new_map(int32_t w, int32_t h, const Picture& fill) {
  // The 64-bit product keeps large sizes from wrapping: 65536 x 65536 would come out as 0 in 32
  // bits and pass the test. 2048 x 2048 is exactly the limit.
  if (w < 1 || h < 1 || int64_t(w) * h > kMaxMapSquares) return Map();
  MapObject* m = allocate_map(w, h);
  const size_t n = size_t(w) * size_t(h);
  for (size_t k = 0; k < n; ++k) m->squares[k].picture = fill;
  return Map::adopt(m);
}

}  // namespace velmo
