/*
 * Builds and converts blocks of wave data held in counted objects. A format conversion first
 * decodes its operand to PCM and checks it, then fills a fresh object with a count of 1; an
 * operand that needs no change or cannot be converted is returned instead. Resampling is a speed
 * change followed by a new rate, and joining chains the other conversions to bring both operands
 * to one format. The `owned` flag decides whether data is freed with its record.
 */
#include "sound/sound_type.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/wave_decoder.hpp"
#include "runtime/checked_size.hpp"
#include "runtime/little_endian.hpp"
#include "values/memory.hpp"

namespace velmo {
namespace {

// Results above this many bytes are not made; the operand is returned as it is.
constexpr int64_t kMaxSoundBytes = kBudgetBytes;

constinit uint8_t g_no_data[1] = {0};
// Not owned, so sound_is_static holds for it despite its count of 1.
constinit SoundObject g_empty_sound = {1, 0, 22050, kPcmTag, 1, 16, 0, g_no_data, false};

// The data is left uninitialised for the caller to fill. The size is narrowed to 32 bits, so
// callers that enlarge a sound check kMaxSoundBytes first.
SoundObject* allocate_sound(int64_t size) {
  if (size < 0) size = 0;
  auto* s = static_cast<SoundObject*>(checked_malloc(sizeof(SoundObject)));
  *s = {1, int32_t(size), 22050, kPcmTag, 1, 16, 0, nullptr, true};
  s->data = static_cast<uint8_t*>(checked_malloc(size_t(size)));
  return s;
}

// A fresh object of the same format as `f` with `size` bytes (not initialised).
SoundObject* allocate_like(const SoundObject& f, int64_t size) {
  SoundObject* s = allocate_sound(size);
  s->rate = f.rate;
  s->channels = f.channels;
  s->bits = f.bits;
  return s;
}

// `index` counts samples, not frames: channel c of stereo frame j is at 2 * j + c. 8-bit samples
// are unsigned with silence at 128, 16-bit ones signed and little-endian.
inline int32_t sample_at(const uint8_t* d, int32_t bits, int64_t index) {
  if (bits == 8) return d[index];
  return int16_t(uint16_t(d[2 * index] | (d[2 * index + 1] << 8)));
}
// Keeps only the low bits of `v`, so the caller must bring it into range.
inline void put_sample(uint8_t* d, int32_t bits, int64_t index, int32_t v) {
  if (bits == 8) {
    d[index] = uint8_t(v);
  } else {
    d[2 * index] = uint8_t(v);
    d[2 * index + 1] = uint8_t(uint32_t(v) >> 8);
  }
}

// Every conversion first decodes; a sound still not plain PCM is returned as it is.
bool decoded_pcm(const Sound& s, Sound& out) {
  // `out` is set even when the result is false, so that callers can return it.
  out = sound_decode(s);
  return sound_is_plain_pcm(*out);
}

}  // namespace

SoundObject* SoundTraits::empty() noexcept { return &g_empty_sound; }

void SoundTraits::destroy(SoundObject* s) noexcept {
  // A container sound's record was allocated here although its bytes were not, so only the data
  // depends on the flag.
  if (s->owned) checked_free(s->data);
  checked_free(s);
}

SoundObject* SoundTraits::clone(const SoundObject& source) {
  SoundObject* s = allocate_sound(source.size);
  const int32_t size = s->size;
  // Kept aside because the struct copy below replaces the pointer with the source's. Count and
  // ownership are reset after it too, so a clone of a static sound is an ordinary owned one.
  uint8_t* data = s->data;
  *s = source;
  s->refs = 1;
  s->data = data;
  s->owned = true;
  if (size > 0) std::memcpy(data, source.data, size_t(size));
  return s;
}

Sound new_sound(int32_t size) {
  SoundObject* s = allocate_sound(size);
  if (s->size > 0) std::memset(s->data, 0, size_t(s->size));
  return Sound::adopt(s);
}

SoundObject* container_sound(int32_t rate, int32_t tag, int32_t channels, int32_t bits, const uint8_t* bytes,
                             uint32_t n) {
  auto* s = static_cast<SoundObject*>(checked_malloc(sizeof(SoundObject)));
  int32_t header = 0;
  // Compressed data starts with its format header, whose bytes 16 and 17 count the extra bytes
  // after the first 18: a value of 32 gives a header of 50. A record too short for that field gets
  // 18, more than its size, which sound_decode turns down.
  if (tag != kPcmTag) header = kWaveHeaderBase + (n >= kWaveHeaderBase ? read_u16(bytes + 16) : 0);
  *s = {kContainerMark, int32_t(n), rate, tag, channels, bits, header, const_cast<uint8_t*>(bytes), false};
  return s;
}

uint32_t read_sound_records(const uint8_t* buffer, size_t size, uint32_t count, void (*add)(void* ctx, SoundObject*),
                            void* ctx) {
  size_t at = 0;
  uint32_t k = 0;
  for (; k < count && size - at >= 12; ++k) {
    const uint32_t n = read_u32(buffer + at);
    // Subtracting from what is left avoids the overflow that adding to a huge `n` could cause. The
    // loop condition guarantees the 12 bytes, and `at` never passes `size`.
    if (n > size - at - 12 || n > uint32_t(INT32_MAX)) break;
    const int32_t rate = int32_t(read_u32(buffer + at + 4));
    const int32_t tag = read_u16(buffer + at + 8);
    add(ctx, container_sound(rate, tag, buffer[at + 10], buffer[at + 11], buffer + at + 12, n));
    at += 12 + size_t(n);
  }
  return k;
}

bool sound_is_plain_pcm(const SoundObject& s) {
  return s.tag == kPcmTag && (s.channels == 1 || s.channels == 2) && (s.bits == 8 || s.bits == 16) &&
         s.header_size == 0;
}

// ---- decoding ----

Sound sound_decode(const Sound& s) {
  if (s->tag == kPcmTag) return s;
  const int64_t header = s->header_size;
  // Keeps the header and the data after it inside the record.
  if (header < kWaveHeaderBase || header > s->size) return s;
  DecodedWave w;
  if (!decode_wave(s->data, size_t(header), s->data + header, size_t(s->size - header), w)) return s;
  const int64_t bytes = int64_t(w.samples.size()) * 2;
  if (bytes <= 0 || bytes > kMaxSoundBytes || w.rate <= 0) return s;
  SoundObject* d = allocate_sound(bytes);
  d->rate = w.rate;
  d->channels = w.channels == 2 ? 2 : 1;
  d->bits = 16;
  for (size_t k = 0; k < w.samples.size(); ++k) put_sample(d->data, 16, int64_t(k), w.samples[k]);
  return Sound::adopt(d);
}

// ---- sample formats ----

Sound sound_to_8bit(const Sound& in) {
  Sound s;
  if (!decoded_pcm(in, s) || s->bits == 8) return s;
  const int64_t n = s->size / 2;
  SoundObject* d = allocate_like(*s, n);
  d->bits = 8;
  for (int64_t k = 0; k < n; ++k) {
    // Shifts to unsigned and rounds to nearest: -32768 gives 0, 0 gives 128, and 32767 gives 256,
    // which the next line limits to 255.
    const int32_t v = (sample_at(s->data, 16, k) + 32896) / 256;  // never negative
    d->data[k] = uint8_t(v > 255 ? 255 : v);
  }
  return Sound::adopt(d);
}

Sound sound_to_16bit(const Sound& in) {
  Sound s;
  if (!decoded_pcm(in, s) || s->bits == 16) return s;
  const int64_t n = s->size;
  if (2 * n > kMaxSoundBytes) return s;
  SoundObject* d = allocate_like(*s, 2 * n);
  d->bits = 16;
  // 0 becomes -32768, 128 becomes 0 and 255 becomes 32512; sound_to_8bit turns each back into the
  // same byte.
  for (int64_t k = 0; k < n; ++k) put_sample(d->data, 16, k, s->data[k] * 256 - 32768);
  return Sound::adopt(d);
}

Sound sound_to_stereo(const Sound& in) {
  Sound s;
  if (!decoded_pcm(in, s) || s->channels == 2) return s;
  const int64_t n = s->size / (s->bits / 8);
  if (int64_t(s->size) * 2 > kMaxSoundBytes) return s;
  SoundObject* d = allocate_like(*s, int64_t(s->size) * 2);
  d->channels = 2;
  for (int64_t k = 0; k < n; ++k) {
    const int32_t v = sample_at(s->data, s->bits, k);
    put_sample(d->data, s->bits, 2 * k, v);
    put_sample(d->data, s->bits, 2 * k + 1, v);
  }
  // With 5 bytes of 16-bit mono the loop fills 8 of the 10 result bytes, and this fills the other
  // two.
  if (s->size % 2) d->data[d->size - 2] = d->data[d->size - 1] = s->data[s->size - 1];  // a lone odd byte
  return Sound::adopt(d);
}

Sound sound_to_mono(const Sound& in) {
  Sound s;
  if (!decoded_pcm(in, s) || s->channels == 1) return s;
  const int64_t size = s->size / 2;
  SoundObject* d = allocate_like(*s, size);
  d->channels = 1;
  if (s->bits == 16) {
    const int64_t n = size / 2;
    for (int64_t k = 0; k < n; ++k)
      put_sample(d->data, 16, k, (sample_at(s->data, 16, 2 * k) + sample_at(s->data, 16, 2 * k + 1)) / 2);
    // 6 bytes of 16-bit stereo give 3, one sample and a byte the loop does not reach.
    if (size % 2) d->data[size - 1] = 0;
  } else {
    // The k & 1 alternates the rounding of halves, so they do not all go down: 3 and 4 average to
    // 3 at an even k and to 4 at an odd one.
    for (int64_t k = 0; k < size; ++k) d->data[k] = uint8_t((s->data[2 * k] + s->data[2 * k + 1] + (k & 1)) / 2);
  }
  return Sound::adopt(d);
}

// ---- speed and rate ----

Sound sound_change_speed(const Sound& in, double x) {
  // Tested before decoding, so a compressed sound stays compressed at factor 1.
  if (x == 1) return in;
  Sound s;
  if (!decoded_pcm(in, s)) return s;
  if (!(x == x)) return s;  // not a number: nothing to go by
  x = x < 0.01 ? 0.01 : x > 100 ? 100 : x;
  const int64_t fb = sound_frame_bytes(*s);
  const double wanted = std::nearbyint(double(s->size) / x);
  if (wanted > double(kMaxSoundBytes)) return s;
  // Cut to whole frames: 1000 bytes at factor 1.5 with 4-byte frames give 667, then 664.
  const int64_t size = int64_t(wanted) / fb * fb;
  const int64_t source_frames = s->size / fb;
  if (size < 1 || source_frames < 1) return s;
  SoundObject* d = allocate_like(*s, size);
  const int64_t frames = size / fb, last = source_frames - 1;
  const int32_t ch = s->channels, bits = s->bits;
  for (int64_t i = 0; i < frames; ++i) {
    // Result frame i lies at source position x * i and is interpolated between its neighbours: at
    // 1.5, frame 1 is halfway between source frames 1 and 2. Past the end both neighbours are the
    // last frame, so its value is held.
    const double t = x * double(i);
    int64_t j = int64_t(std::floor(t));
    if (j > last) j = last;
    const int64_t k = j + 1 > last ? last : j + 1;
    const double frac = t - double(j);
    for (int32_t c = 0; c < ch; ++c) {
      const int32_t a = sample_at(s->data, bits, j * ch + c), b = sample_at(s->data, bits, k * ch + c);
      put_sample(d->data, bits, i * ch + c, a + int32_t(std::nearbyint(double(b - a) * frac)));
    }
  }
  return Sound::adopt(d);
}

Sound sound_resample(const Sound& in, int32_t rate) {
  Sound s;
  if (!decoded_pcm(in, s)) return s;
  if (rate == s->rate || rate < 100 || rate > 200000) return s;
  // Going from 22050 to 44100 is a factor of 0.5: twice the frames at twice the rate, so the
  // duration stays.
  Sound r = sound_change_speed(s, double(s->rate) / double(rate));
  // The speed change may return its operand, and setting the rate on a shared object would change
  // it for the other holders.
  if (r.same_object(s) || r.use_count() != 1) r = Sound::adopt(SoundTraits::clone(*r));
  r.get_mutable()->rate = rate;
  return r;
}

// ---- joining ----

namespace {

int32_t common_rate(int32_t a, int32_t b) {
  const int32_t m = a > b ? a : b;
  // 8000 and 11025 meet at 11025, 22050 and 32000 at 44100.
  return m <= 11050 ? 11025 : m < 22101 ? 22050 : 44100;
}

}  // namespace

Sound sound_join(const Sound& first, const Sound& second) {
  Sound a = sound_decode(first), b = sound_decode(second);
  if (!sound_is_plain_pcm(*a) || !sound_is_plain_pcm(*b)) return a;
  if (b->bits == 16) a = sound_to_16bit(a);
  // Reads `a` after the line above may have widened it, so either operand can raise the other; the
  // channel tests work the same way.
  if (a->bits == 16) b = sound_to_16bit(b);
  if (b->channels == 2) a = sound_to_stereo(a);
  if (a->channels == 2) b = sound_to_stereo(b);
  if (a->rate != b->rate) {
    const int32_t r = common_rate(a->rate, b->rate);
    a = sound_resample(a, r);
    b = sound_resample(b, r);
  }
  const int64_t fb = sound_frame_bytes(*a);
  // A partial last frame of `a` is dropped, or every frame of `b` would be read out of step.
  const int64_t a_size = a->size / fb * fb, total = a_size + b->size;
  if (total > kMaxSoundBytes) return a;
  SoundObject* d = allocate_like(*a, total);
  if (a_size > 0) std::memcpy(d->data, a->data, size_t(a_size));
  if (b->size > 0) std::memcpy(d->data + a_size, b->data, size_t(b->size));
  return Sound::adopt(d);
}

// ---- tone and copy ----

Sound sound_make_tone(double f, double d) {
  if (!(d >= 0)) d = 0;  // not a number too
  if (d > 3600) d = 3600;
  f = std::fabs(f);
  if (!(f >= 1)) f = 1;
  if (f > 11025) f = 11025;
  // Whole periods let the wave end near a zero crossing: 440 Hz for 0.01 s is 4.4 periods, made 4,
  // or 200 samples. A duration of 0 still gives one period.
  double periods = std::nearbyint(d * f);
  if (periods < 1) periods = 1;
  const int64_t n = int64_t(std::nearbyint(periods / f * 22050));
  SoundObject* s = allocate_sound(2 * n);
  // The angle per sample. The loop counts it down from w * n, so the last sample is one step from
  // zero.
  const double w = std::numbers::pi * f * (2.0 / 22050);
  for (int64_t k = 0; k < n; ++k)
    put_sample(s->data, 16, k, int32_t(std::nearbyint(32767 * std::sin(w * double(n - k)))));
  return Sound::adopt(s);
}

Sound sound_make_copy(const Sound& s) {
  if (sound_is_static(s)) {
    // Shares the data it does not own, so it stays static; freeing the record itself
    // once nobody holds it loses nothing and keeps a loop of copies from growing memory.
    auto* c = static_cast<SoundObject*>(checked_malloc(sizeof(SoundObject)));
    *c = *s;
    c->refs = 1;
    c->owned = false;
    return Sound::adopt(c);
  }
  // A single holder shares with nobody, so there is nothing to separate.
  if (s.use_count() == 1) return s;
  return Sound::adopt(SoundTraits::clone(*s));
}

// ---- properties ----

double sound_seconds(const SoundObject& s) {
  int64_t rate = int64_t(s.rate) * (s.bits / 8 * s.channels);
  // Happens when a sample has under 8 bits, as 4 / 8 is 0. Half a byte per sample is then assumed,
  // 22050 bytes a second for stereo at 22050 Hz, unless the tag is in the range whose header
  // supplies the byte rate at offset 8.
  if (rate == 0) {
    rate = int64_t(s.channels) * s.rate / 2;
    if (s.tag >= 0x50 && s.tag <= 0x5F && s.header_size >= 12 && s.size >= 12) rate = int32_t(read_u32(s.data + 8));
  }
  if (rate <= 0) rate = 1;
  // A compressed record shorter than its own format header holds no sound: 0 s, not less.
  const int64_t bytes = int64_t(s.size) - s.header_size;
  return bytes > 0 ? double(bytes) / double(rate) : 0.0;
}

}  // namespace velmo
