/*
 * Creates, copies and frees music objects: container pieces borrow their bytes, copies own a heap
 * block, and `owned` tells destroy which it has.
 */
#include "sound/music_type.hpp"

#include <cstdlib>
#include <cstring>

#include "sound/midi_file.hpp"
#include "values/memory.hpp"

namespace velmo {
namespace {

// Not from checked_malloc, so it must never reach destroy.
constinit MusicObject g_empty_music = {1, 0, nullptr, false, false};

}  // namespace

MusicObject* MusicTraits::empty() noexcept { return &g_empty_music; }

void MusicTraits::destroy(MusicObject* m) noexcept {
  // The data goes first, because its pointer is read from the object.
  if (m->owned) checked_free(const_cast<uint8_t*>(m->data));
  checked_free(m);
}

// Music is never modified, so a copy is only ever asked for by generic code.
MusicObject* MusicTraits::clone(const MusicObject& source) {
  auto* m = static_cast<MusicObject*>(checked_malloc(sizeof(MusicObject)));
  *m = {1, source.size, nullptr, source.playable, false};
  if (source.size > 0) {
    auto* bytes = static_cast<uint8_t*>(checked_malloc(size_t(source.size)));
    std::memcpy(bytes, source.data, size_t(source.size));
    m->data = bytes;
    m->owned = true;
  }
  return m;
}

MusicObject* container_music(const uint8_t* bytes, int32_t size) {
  auto* m = static_cast<MusicObject*>(checked_malloc(sizeof(MusicObject)));
  // Has to precede the cast to size_t, which would turn -1 into a huge length.
  if (size < 0) size = 0;
  *m = {kContainerMark, size, bytes, midi_check(bytes, size_t(size)), false};
  return m;
}

}  // namespace velmo
