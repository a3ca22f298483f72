/*
 * Creates, copies and frees the counted blocks behind Sprite values, with the header and its image
 * array in two separate allocations. allocate_sprite is the common first step of the default
 * sprite, of clones and of both constructor functions, and destroy undoes it.
 */
#include "graphics/sprite_type.hpp"

#include <cstdlib>
#include <new>

#include "values/memory.hpp"

namespace velmo {
namespace {

SpriteObject* allocate_sprite(int32_t p, int32_t d) {
  auto* s = static_cast<SpriteObject*>(checked_malloc(sizeof(SpriteObject)));
  *s = SpriteObject{1, p, d, 1, 55, 1000, 8.0, nullptr};
  const size_t n = size_t(p) * size_t(d);
  s->images = static_cast<Background*>(checked_malloc(sizeof(Background) * n));
  // Raw memory holds no objects yet, so each image is constructed here before clone assigns to it.
  for (size_t k = 0; k < n; ++k) ::new (static_cast<void*>(s->images + k)) Background();
  return s;
}

}  // namespace

// Made once and never freed (see MapTraits::empty).
SpriteObject* SpriteTraits::empty() noexcept {
  static SpriteObject* const e = allocate_sprite(1, 1);
  return e;
}

void SpriteTraits::destroy(SpriteObject* s) noexcept {
  const size_t n = size_t(s->phases) * size_t(s->directions);
  for (size_t k = 0; k < n; ++k) s->images[k].~Background();
  checked_free(s->images);
  checked_free(s);
}

SpriteObject* SpriteTraits::clone(const SpriteObject& source) {
  SpriteObject* s = allocate_sprite(source.phases, source.directions);
  // The assignment below overwrites the whole header, so the new array's address is kept here and
  // put back; otherwise both objects would destroy the same images.
  Background* images = s->images;
  *s = source;
  s->refs = 1;
  s->images = images;
  const size_t n = size_t(source.phases) * size_t(source.directions);
  for (size_t k = 0; k < n; ++k) images[k] = source.images[k];
  return s;
}

Sprite new_sprite(int32_t p, int32_t d) {
  p = p < 1 ? 1 : p > kMaxSpritePhases ? kMaxSpritePhases : p;
  d = d < 1 ? 1 : d > kMaxSpriteDirections ? kMaxSpriteDirections : d;
  return Sprite::adopt(allocate_sprite(p, d));
}

SpriteObject* new_sprite_object(int32_t p, int32_t d) { return allocate_sprite(p < 1 ? 1 : p, d < 1 ? 1 : d); }

}  // namespace velmo
