// The Sound value: a block of wave data with its format, shared by reference with copy on
// write. Sounds from the program container use the container's bytes in place; every
// function builds a new object or returns its operand as it is.
#pragma once
#include <cstddef>
#include <cstdint>

#include "values/data_object.hpp"
#include "values/typed_list.hpp"

namespace velmo {

inline constexpr int32_t kPcmTag = 1;
inline constexpr int32_t kStaticSoundCount = 1073740825;  // counts from here are static
inline constexpr int32_t kWaveHeaderBase = 18;            // format header without extras

struct SoundObject {
  int32_t refs;
  int32_t size;         // bytes of data, a compressed sound's format header included
  int32_t rate;         // samples per second
  int32_t tag;          // 1 = PCM
  int32_t channels;
  int32_t bits;
  int32_t header_size;  // 0 for PCM
  uint8_t* data;
  bool owned;           // the data is ours to free (not the container's)
};

struct SoundTraits {
  using Object = SoundObject;
  static Object* empty() noexcept;
  static void destroy(Object* object) noexcept;
  static Object* clone(const Object& source);
};

using Sound = Ref<SoundTraits>;
using SoundList = TypedList<Sound, kReferenceListFirstGrowth>;

// ---- objects ----

// A fresh sound: count 1, 22050 Hz, PCM, mono, 16 bits, `size` bytes (negative: 0) of
// zeroed data.
Sound new_sound(int32_t size);
// A sound over one record of the SOUND buffer, using the bytes in place; count at the
// container mark (the slot that takes it adds its unit). `bytes` holds `n` data bytes.
SoundObject* container_sound(int32_t rate, int32_t tag, int32_t channels, int32_t bits, const uint8_t* bytes,
                             uint32_t n);
// Splits a SOUND buffer into its records: calls `add` for each, in order, up to `count`;
// a record that does not fit ends the buffer. Returns the records read.
uint32_t read_sound_records(const uint8_t* buffer, size_t size, uint32_t count, void (*add)(void* ctx, SoundObject*),
                            void* ctx);

// Static sounds (from the container, the empty sound, copies of static sounds): their data
// is not theirs and is never freed.
inline bool sound_is_static(const Sound& s) { return s->refs >= kStaticSoundCount || !s->owned; }
// PCM whose frames the mixer and the conversions can read: 1 or 2 channels of 8 or 16 bits.
bool sound_is_plain_pcm(const SoundObject& s);
inline int32_t sound_frame_bytes(const SoundObject& s) { return s.bits / 8 * s.channels; }

// ---- conversions (each returns a new sound or its operand) ----

Sound sound_decode(const Sound& s);  // compressed to PCM; the operand when that fails
Sound sound_to_8bit(const Sound& s);
Sound sound_to_16bit(const Sound& s);
Sound sound_to_stereo(const Sound& s);
Sound sound_to_mono(const Sound& s);
Sound sound_resample(const Sound& s, int32_t rate);
Sound sound_change_speed(const Sound& s, double factor);
Sound sound_join(const Sound& a, const Sound& b);
Sound sound_make_tone(double frequency, double seconds);
Sound sound_make_copy(const Sound& s);

// ---- properties ----

double sound_seconds(const SoundObject& s);

}  // namespace velmo
