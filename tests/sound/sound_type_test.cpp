// Sound values: the conversions with their exact arithmetic and edge cases, identity and
// copies, durations, container records and the decoding of compressed WAVE data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "platform/wave_decoder.hpp"
#include "sound/sound_type.hpp"

namespace velmo {
namespace {

// A container sound that the test lets go of: without the mark, the last release frees
// the record (its bytes are the test's).
inline Sound held(SoundObject* s) {
  clear_container_mark(s);
  return Sound::share(s);
}

Sound pcm16(const std::vector<int16_t>& samples, int32_t channels = 1, int32_t rate = 22050) {
  Sound s = new_sound(int32_t(samples.size() * 2));
  SoundObject* o = s.get_mutable();
  std::memcpy(o->data, samples.data(), samples.size() * 2);
  o->channels = channels;
  o->rate = rate;
  return s;
}
Sound pcm8(const std::vector<uint8_t>& bytes, int32_t channels = 1, int32_t rate = 22050) {
  Sound s = new_sound(int32_t(bytes.size()));
  SoundObject* o = s.get_mutable();
  std::memcpy(o->data, bytes.data(), bytes.size());
  o->channels = channels;
  o->bits = 8;
  o->rate = rate;
  return s;
}
std::vector<int16_t> samples16(const Sound& s) {
  std::vector<int16_t> v(size_t(s->size / 2));
  std::memcpy(v.data(), s->data, v.size() * 2);
  return v;
}
std::vector<uint8_t> bytes(const Sound& s) { return std::vector<uint8_t>(s->data, s->data + s->size); }

TEST(SoundConvert, EightBitSteps) {
  Sound s = pcm16({32767, 0, -32768, 256, -129, 127});
  Sound e = sound_to_8bit(s);
  EXPECT_EQ(e->bits, 8);
  EXPECT_EQ(e->size, 6);
  EXPECT_EQ(bytes(e), (std::vector<uint8_t>{255, 128, 0, 129, 127, 128}));
  // An odd size is halved, truncated.
  Sound odd = new_sound(5);
  EXPECT_EQ(sound_to_8bit(odd)->size, 2);
}

TEST(SoundConvert, SixteenBitStereoMono) {
  Sound w = sound_to_16bit(pcm8({0, 128, 255}));
  EXPECT_EQ(w->bits, 16);
  EXPECT_EQ(samples16(w), (std::vector<int16_t>{-32768, 0, 32512}));

  Sound st = sound_to_stereo(pcm16({1, -2}));
  EXPECT_EQ(st->channels, 2);
  EXPECT_EQ(samples16(st), (std::vector<int16_t>{1, 1, -2, -2}));
  EXPECT_EQ(bytes(sound_to_stereo(pcm8({7, 9}))), (std::vector<uint8_t>{7, 7, 9, 9}));

  // 16 bits: the sum halved toward zero; 8 bits: plus 1 at odd output positions.
  Sound m = sound_to_mono(pcm16({3, -4, -3, 0, 32767, 32767}, 2));
  EXPECT_EQ(m->channels, 1);
  EXPECT_EQ(samples16(m), (std::vector<int16_t>{0, -1, 32767}));
  EXPECT_EQ(bytes(sound_to_mono(pcm8({1, 2, 1, 2, 1, 2, 255, 255}, 2))), (std::vector<uint8_t>{1, 2, 1, 255}));
}

TEST(SoundConvert, UnchangedOperandsAreTheSameObject) {
  Sound mono = pcm16({1, 2, 3, 4});
  Sound stereo = pcm16({1, 2, 3, 4}, 2);
  Sound eight = pcm8({1, 2});
  EXPECT_TRUE(sound_to_mono(mono).same_object(mono));
  EXPECT_TRUE(sound_to_stereo(stereo).same_object(stereo));
  EXPECT_TRUE(sound_resample(mono, 22050).same_object(mono));
  EXPECT_TRUE(sound_to_16bit(mono).same_object(mono));
  EXPECT_TRUE(sound_to_8bit(eight).same_object(eight));
  EXPECT_TRUE(sound_change_speed(mono, 1).same_object(mono));
  EXPECT_TRUE(sound_decode(mono).same_object(mono));
  // A new object is made otherwise, and the operand is left alone.
  Sound st = sound_to_stereo(mono);
  EXPECT_FALSE(st.same_object(mono));
  EXPECT_EQ(mono->channels, 1);
}

TEST(SoundConvert, SpeedSizesAndClamps) {
  struct Case {
    double factor;
    int32_t channels, size_in, size_out;
  };
  const Case cases[] = {
      {2, 1, 20, 10},      // halves
      {2, 2, 44, 20},      // 22 rounded down to whole 4-byte frames
      {1000, 1, 2000, 20}, // acts as 100
      {0, 1, 20, 2000},    // acts as 0.01
      {-5, 1, 20, 2000},   // negative: 0.01 too
      {3, 1, 20, 6},       // 6.67 -> 7 -> 6
  };
  for (const Case& c : cases) {
    Sound s = pcm16(std::vector<int16_t>(size_t(c.size_in / 2), 5), c.channels, 11025);
    Sound r = sound_change_speed(s, c.factor);
    EXPECT_EQ(r->size, c.size_out) << c.factor;
    EXPECT_EQ(r->rate, 11025);
  }
  // Too short a result: the operand as it is.
  Sound tiny = pcm16({1});
  EXPECT_TRUE(sound_change_speed(tiny, 100).same_object(tiny));
}

TEST(SoundConvert, SpeedInterpolatesRawSamples) {
  Sound s = pcm16({0, 100});
  EXPECT_EQ(samples16(sound_change_speed(s, 0.5)), (std::vector<int16_t>{0, 50, 100, 100}));
  // Unsigned bytes for 8 bits; stereo per channel.
  EXPECT_EQ(bytes(sound_change_speed(pcm8({10, 200, 20, 100}, 2), 0.5)),
            (std::vector<uint8_t>{10, 200, 15, 150, 20, 100, 20, 100}));
  // Rounding of the step: ties to even (0.5 * 5 = 2.5 -> 2).
  EXPECT_EQ(samples16(sound_change_speed(pcm16({0, 5}), 0.5)), (std::vector<int16_t>{0, 2, 5, 5}));
}

TEST(SoundConvert, ResampleKeepsDuration) {
  Sound s = pcm16(std::vector<int16_t>(100, 3), 1, 11025);
  Sound r = sound_resample(s, 22050);
  EXPECT_EQ(r->rate, 22050);
  EXPECT_EQ(r->size, 400);
  EXPECT_DOUBLE_EQ(sound_seconds(*r), sound_seconds(*s));
  Sound d = sound_resample(pcm16(std::vector<int16_t>(100, 3), 1, 44100), 11025);
  EXPECT_EQ(d->size, 50);
  // The empty sound gets a new object with the rate, the shared empty sound is untouched.
  Sound e = sound_resample(Sound(), 11025);
  EXPECT_EQ(e->rate, 11025);
  EXPECT_EQ(Sound()->rate, 22050);
}

TEST(SoundConvert, JoinFindsTheCommonFormat) {
  Sound a = pcm8({128, 255}, 1, 11025);
  Sound b = pcm16({7, 8, 9, 10}, 2, 22050);
  Sound j = sound_join(a, b);
  EXPECT_EQ(j->bits, 16);
  EXPECT_EQ(j->channels, 2);
  EXPECT_EQ(j->rate, 22050);
  // a: 2 frames -> 16 bit stereo at 11025 (8 bytes) -> 22050 (16 bytes), then b's 8 bytes.
  ASSERT_EQ(j->size, 24);
  std::vector<int16_t> v = samples16(j);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[8], 7);
  EXPECT_EQ(v[11], 10);

  struct RateCase {
    int32_t a, b, common;
  };
  for (const RateCase& c : {RateCase{8000, 11050, 11025}, RateCase{8000, 11051, 22050}, RateCase{22100, 100, 22050},
                            RateCase{22101, 22050, 44100}}) {
    Sound x = pcm16({1, 2, 3, 4}, 1, c.a), y = pcm16({1, 2}, 1, c.b);
    EXPECT_EQ(sound_join(x, y)->rate, c.common) << c.a << " " << c.b;
  }
  // A compressed operand that cannot be decoded: the first kept, the second dropped.
  Sound odd = new_sound(40);
  odd.get_mutable()->tag = 0x7777;
  odd.get_mutable()->header_size = 18;
  EXPECT_TRUE(sound_join(a, odd).same_object(a));
}

TEST(SoundTone, PeriodsAndSamples) {
  struct Case {
    double f, d;
    int64_t n;
  };
  const Case cases[] = {
      {0, 1, 22050},         // 0 Hz acts as 1 Hz
      {1000, 0, 22},         // duration 0 still holds one period
      {-440, 0.5, 11025},    // |f|; 220 periods
      {100000, 0.001, 22},   // clamped to 11025 Hz: 11 periods of 2 samples
  };
  for (const Case& c : cases) {
    Sound t = sound_make_tone(c.f, c.d);
    EXPECT_EQ(t->size, 2 * c.n) << c.f << " " << c.d;
    EXPECT_EQ(t->rate, 22050);
    EXPECT_EQ(t->channels, 1);
    EXPECT_EQ(t->bits, 16);
  }
  Sound t = sound_make_tone(1000, 0.01);
  const int64_t n = t->size / 2;
  std::vector<int16_t> v = samples16(t);
  for (int64_t k = 0; k < n; k += 37) {
    const double want = std::nearbyint(32767 * std::sin(std::numbers::pi * 1000 * (2.0 / 22050) * double(n - k)));
    EXPECT_EQ(v[size_t(k)], int16_t(want)) << k;
  }
}

TEST(SoundCopy, IdentityAndSharing) {
  uint8_t data[4] = {1, 2, 3, 4};
  Sound fixed = held(container_sound(22050, 1, 1, 16, data, 4));
  Sound c = sound_make_copy(fixed);
  EXPECT_FALSE(c.same_object(fixed));
  EXPECT_EQ(c->data, fixed->data);  // the container's bytes, shared
  EXPECT_TRUE(sound_is_static(c));
  Sound empty_copy = sound_make_copy(Sound());
  EXPECT_FALSE(empty_copy.is_empty_object());

  Sound heap = pcm16({1, 2});
  Sound alias = heap;  // shared: the copy gets data of its own
  Sound own = sound_make_copy(heap);
  EXPECT_FALSE(own.same_object(heap));
  EXPECT_NE(own->data, heap->data);
  EXPECT_EQ(samples16(own), samples16(heap));
  Sound lone = pcm16({3});
  const SoundObject* before = lone.get();
  EXPECT_EQ(sound_make_copy(std::move(lone)).get(), before);
}

TEST(SoundLength, Durations) {
  EXPECT_DOUBLE_EQ(sound_seconds(*pcm16(std::vector<int16_t>(22050, 0))), 1.0);
  EXPECT_DOUBLE_EQ(sound_seconds(*pcm8(std::vector<uint8_t>(11025, 0), 2, 11025)), 0.5);
  EXPECT_DOUBLE_EQ(sound_seconds(*Sound()), 0.0);

  // A compressed record: the header is not counted; 4 bits give no byte rate, so it is
  // channels x rate / 2.
  std::vector<uint8_t> ima(20 + 4000, 0);
  ima[0] = 0x11;
  ima[16] = 2;  // extra-bytes count
  Sound s = held(container_sound(8000, 0x11, 1, 4, ima.data(), uint32_t(ima.size())));
  EXPECT_EQ(s->header_size, 20);
  EXPECT_DOUBLE_EQ(sound_seconds(*s), 4000.0 / 4000.0);
  // MPEG formats take the header's average bytes per second.
  std::vector<uint8_t> mp(30 + 1000, 0);
  mp[8] = 0xE8, mp[9] = 0x03;  // 1000 bytes per second
  mp[16] = 12;
  Sound m = held(container_sound(44100, 0x55, 2, 0, mp.data(), uint32_t(mp.size())));
  EXPECT_DOUBLE_EQ(sound_seconds(*m), 1.0);
}

TEST(SoundLength, RecordsShorterThanTheirHeaderLastNoTimeAndOddRatesStandAsWritten) {
  // Compressed records whose data ends inside the format header (which counts 18 bytes and
  // its extra bytes even when fewer are there): no sound, so 0 s, never below.
  std::vector<uint8_t> head(20, 0);
  head[16] = 2;
  struct Case {
    int32_t tag, bits;
    uint32_t bytes;
  } shorts[] = {{0x11, 4, 0}, {0x11, 4, 10}, {0x11, 4, 19}, {0x31, 0, 0}, {0x55, 0, 12}, {0x02, 4, 17}};
  for (const Case& c : shorts) {
    Sound s = held(container_sound(22050, c.tag, 1, c.bits, head.data(), c.bytes));
    EXPECT_EQ(sound_seconds(*s), 0.0) << c.tag << " " << c.bytes;
  }
  Sound exact = held(container_sound(22050, 0x11, 1, 4, head.data(), 20));
  EXPECT_EQ(sound_seconds(*exact), 0.0);
  // The rate field is kept as the record writes it (sound_rate shows it); a byte rate of 0
  // or less counts as 1 byte a second, as for any record.
  std::vector<uint8_t> pcm(100, 0);
  for (int32_t rate : {-1, INT32_MIN, 0}) {
    Sound s = held(container_sound(rate, 1, 1, 16, pcm.data(), uint32_t(pcm.size())));
    EXPECT_EQ(s->rate, rate);
    EXPECT_DOUBLE_EQ(sound_seconds(*s), 100.0) << rate;
  }
}

TEST(SoundRecords, RecordsAndOverruns) {
  std::vector<uint8_t> buf;
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) buf.push_back(uint8_t(v >> (8 * k)));
  };
  put32(4), put32(11025), buf.push_back(1), buf.push_back(0), buf.push_back(2), buf.push_back(8);
  buf.insert(buf.end(), {1, 2, 3, 4});
  put32(100), put32(22050), buf.push_back(1), buf.push_back(0), buf.push_back(1), buf.push_back(16);
  buf.insert(buf.end(), {5, 6});  // overruns the buffer: ends it
  std::vector<Sound> got;
  auto add = [](void* ctx, SoundObject* s) { static_cast<std::vector<Sound>*>(ctx)->push_back(held(s)); };
  EXPECT_EQ(read_sound_records(buf.data(), buf.size(), 5, add, &got), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->size, 4);
  EXPECT_EQ(got[0]->rate, 11025);
  EXPECT_EQ(got[0]->channels, 2);
  EXPECT_EQ(got[0]->bits, 8);
  EXPECT_EQ(got[0]->data, buf.data() + 12);  // in place
  EXPECT_TRUE(sound_is_static(got[0]));
  // The header's count limits the records read.
  got.clear();
  EXPECT_EQ(read_sound_records(buf.data(), 16, 0, add, &got), 0u);
}

// ---- compressed WAVE data made by sox, against the PCM sox decodes from it ----

struct WaveFile {
  std::vector<uint8_t> format, data;
};
std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream f(std::string(VELMO_TEST_DATA) + "/sound/data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
WaveFile wave_chunks(const std::vector<uint8_t>& file) {
  WaveFile w;
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t n = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t(file[at + 7]) << 24;
    const std::string id(file.begin() + long(at), file.begin() + long(at) + 4);
    const size_t end = std::min(file.size(), at + 8 + n);
    std::vector<uint8_t> body(file.begin() + long(at) + 8, file.begin() + long(end));
    if (id == "fmt ") w.format = body;
    if (id == "data") w.data = body;
    at += 8 + n + (n & 1);
  }
  if (w.format.size() == 16) w.format.insert(w.format.end(), {0, 0});  // the extra-bytes count
  return w;
}

TEST(SoundDecode, CodecsDecodeAsSoxDoes) {
  // IMA ADPCM, MS ADPCM, GSM 6.10, A-law and mu-law are exact codecs: the same bits in
  // give the same PCM out. sox pads the last block, so the lengths may differ by it.
  struct Case {
    const char* name;
    int32_t tag;
    size_t pad_frames;
  };
  for (const Case& c : {Case{"tone_ima", 0x11, 1017}, Case{"tone_msadpcm", 2, 1017}, Case{"tone_gsm", 0x31, 320},
                        Case{"tone_alaw", 6, 0}, Case{"tone_ulaw", 7, 0}}) {
    SCOPED_TRACE(c.name);
    WaveFile w = wave_chunks(read_file(std::string(c.name) + ".wav"));
    std::vector<uint8_t> raw = read_file(std::string(c.name) + ".raw");
    ASSERT_GE(w.format.size(), 18u);
    ASSERT_EQ(w.format[0] | w.format[1] << 8, c.tag);
    DecodedWave d;
    ASSERT_TRUE(decode_wave(w.format.data(), w.format.size(), w.data.data(), w.data.size(), d));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 8000);
    const size_t want = raw.size() / 2;
    EXPECT_GE(d.samples.size() + c.pad_frames, want);
    EXPECT_LE(d.samples.size(), want + c.pad_frames);
    const size_t n = std::min(want, d.samples.size());
    ASSERT_GE(n, 1900u);
    int worst = 0;
    for (size_t k = 0; k < n; ++k) {
      const int16_t s = int16_t(raw[2 * k] | raw[2 * k + 1] << 8);
      worst = std::max(worst, std::abs(s - d.samples[k]));
    }
    EXPECT_LE(worst, 0);

    // The same through a sound object: the container form with its header in front.
    std::vector<uint8_t> record = w.format;
    record.insert(record.end(), w.data.begin(), w.data.end());
    Sound s = held(container_sound(8000, c.tag, 1, w.format[14], record.data(), uint32_t(record.size())));
    Sound p = sound_decode(s);
    EXPECT_EQ(p->tag, 1);
    EXPECT_EQ(p->bits, 16);
    EXPECT_EQ(p->header_size, 0);
    EXPECT_EQ(p->size, int32_t(d.samples.size() * 2));
    // Every conversion decodes first.
    EXPECT_EQ(sound_to_8bit(s)->size, p->size / 2);
  }
}

TEST(SoundDecode, DamagedDataNeverCrashes) {
  WaveFile w = wave_chunks(read_file("tone_ima.wav"));
  ASSERT_FALSE(w.format.empty());
  // Cut short, bit-flipped, an unknown tag, a header claiming more extras than there are.
  std::vector<uint8_t> half(w.data.begin(), w.data.begin() + long(w.data.size() / 2) + 3);
  DecodedWave d;
  EXPECT_TRUE(decode_wave(w.format.data(), w.format.size(), half.data(), half.size(), d));
  std::vector<uint8_t> flipped = w.data;
  for (size_t k = 0; k < flipped.size(); k += 7) flipped[k] ^= 0xA5;
  decode_wave(w.format.data(), w.format.size(), flipped.data(), flipped.size(), d);
  std::vector<uint8_t> unknown = w.format;
  unknown[0] = 0x34, unknown[1] = 0x12;
  EXPECT_FALSE(decode_wave(unknown.data(), unknown.size(), w.data.data(), w.data.size(), d));
  std::vector<uint8_t> zero_channels = w.format;
  zero_channels[2] = 0;
  decode_wave(zero_channels.data(), zero_channels.size(), w.data.data(), w.data.size(), d);
  EXPECT_FALSE(decode_wave(w.format.data(), 10, w.data.data(), w.data.size(), d));

  // A record whose header runs past its data stays as it is.
  std::vector<uint8_t> rec = {0x11, 0, 1, 0, 0x40, 0x1f, 0, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0xFF, 0xFF, 1, 2};
  Sound s = held(container_sound(8000, 0x11, 1, 4, rec.data(), uint32_t(rec.size())));
  EXPECT_TRUE(sound_decode(s).same_object(s));
  EXPECT_TRUE(sound_to_16bit(s).same_object(s));
}

}  // namespace
}  // namespace velmo
