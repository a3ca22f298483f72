// Music values: Standard MIDI Files held as reference-counted data objects. Pieces of
// the program container refer to its bytes in place and are never freed; nothing in a
// program builds music of its own, so the only other value is the empty music.
#pragma once
#include <cstdint>

#include "values/data_object.hpp"
#include "values/typed_list.hpp"

namespace velmo {

struct MusicObject {
  int32_t refs;
  int32_t size;          // bytes of MIDI data; 0 for the empty music
  const uint8_t* data;   // the Standard MIDI File
  bool playable;         // the bytes passed the MIDI check when the piece was made
  bool owned;            // data is a heap block of this object
};

struct MusicTraits {
  using Object = MusicObject;
  static Object* empty() noexcept;
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

using Music = Ref<MusicTraits>;
using MusicList = TypedList<Music, kReferenceListFirstGrowth>;

// A piece over `size` bytes that stay where they are (the container), with the container
// mark; the bytes are checked once, here.
MusicObject* container_music(const uint8_t* bytes, int32_t size);

}  // namespace velmo
