// The mixer's channel management, failure handling, positions and direct mode, over a
// wave output whose every answer the test controls.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "sound/mixer.hpp"

namespace velmo {
namespace {

// A container sound that the test lets go of: without the mark, the last release frees
// the record (its bytes are the test's).
inline Sound held(SoundObject* s) {
  clear_container_mark(s);
  return Sound::share(s);
}

struct FakeDevice {
  bool can_open = true;
  bool open = false, paused = false;
  int opens = 0, resets = 0;
  bool done[3] = {true, true, true};
  std::vector<std::vector<int16_t>> written;
  int64_t position = 0;
};
FakeDevice* fake(void* self) { return static_cast<FakeDevice*>(self); }
const WaveOutputOps kFakeOps = {
    [](void* s) {
      ++fake(s)->opens;
      return fake(s)->open = fake(s)->can_open;
    },
    [](void* s) { fake(s)->open = false; },
    [](void* s, int slot, const int16_t* p, int32_t frames) {
      fake(s)->written.emplace_back(p, p + 2 * frames);
      fake(s)->done[slot] = false;
      return true;
    },
    [](void* s, int slot) { return fake(s)->done[slot]; },
    [](void* s) {
      ++fake(s)->resets;
      for (bool& d : fake(s)->done) d = true;
    },
    [](void* s, bool on) { fake(s)->paused = on; },
    [](void* s) { return fake(s)->position; },
    [](void*) {},
    [](void*) {},
};

struct MixerTest : ::testing::Test {
  FakeDevice dev;
  std::unique_ptr<SoundOutput> o = std::make_unique<SoundOutput>();
  void SetUp() override { o->device = WaveOutput{&kFakeOps, &dev}; }
  void finish_all() {
    for (bool& d : dev.done) d = true;
  }
};

Sound constant(int32_t frames, int16_t value, int32_t rate = 22050) {
  Sound s = new_sound(frames * 2);
  SoundObject* p = s.get_mutable();
  for (int32_t k = 0; k < frames; ++k) std::memcpy(p->data + 2 * k, &value, 2);
  p->rate = rate;
  return s;
}

TEST_F(MixerTest, EmptySoundDoesNothing) {
  sound_play(*o, Sound(), PlayRequest{});
  EXPECT_FALSE(o->device_open);
  EXPECT_EQ(dev.opens, 0);
  EXPECT_TRUE(o->current.is_empty_object());
}

TEST_F(MixerTest, SameObjectUpdatesItsChannel) {
  Sound s = constant(20000, 1000);
  sound_play(*o, s, PlayRequest{});
  ASSERT_EQ(o->active, 1);
  sound_refill(*o, false);
  const double pos = o->channels[0].position;
  EXPECT_EQ(pos, 3 * 4096 * 2);
  PlayRequest keep;
  keep.restart = false;
  keep.volume = 0.5;
  keep.repeats = 3;
  sound_play(*o, s, keep);
  EXPECT_EQ(o->active, 1);
  EXPECT_EQ(o->channels[0].position, pos);  // no jump
  EXPECT_DOUBLE_EQ(o->channels[0].left, 0.4);
  EXPECT_EQ(o->channels[0].repeats, 3);
  sound_play(*o, s, PlayRequest{});
  EXPECT_EQ(o->channels[0].position, 0);  // from the beginning
  // An equal sound that is another object takes another channel.
  Sound twin = sound_make_copy(s);
  Sound held = s;  // s is shared, so the copy is an object of its own
  sound_play(*o, sound_make_copy(held), PlayRequest{});
  EXPECT_EQ(o->active, 2);
  EXPECT_TRUE(sound_is_playing(*o, s));
  EXPECT_FALSE(sound_is_playing(*o, twin));
}

TEST_F(MixerTest, ThirtyThirdSoundTakesTheChannelWithLeastLeft) {
  std::vector<Sound> sounds;
  for (int k = 0; k < kMixerChannels; ++k) {
    sounds.push_back(constant(1000 + 10 * k, 1));
    sound_play(*o, sounds.back(), PlayRequest{});
  }
  EXPECT_EQ(o->active, kMixerChannels);
  o->channels[17].position = 1990;  // fewest bytes left
  Sound extra = constant(50, 2);
  sound_play(*o, extra, PlayRequest{});
  EXPECT_EQ(o->active, kMixerChannels);
  EXPECT_TRUE(o->channels[17].sound.same_object(extra));
  EXPECT_FALSE(sound_is_playing(*o, sounds[17]));
  // A freed channel is the first taken again.
  sound_stop_one(*o, sounds[5]);
  EXPECT_EQ(o->active, kMixerChannels - 1);
  Sound again = constant(50, 3);
  sound_play(*o, again, PlayRequest{});
  EXPECT_TRUE(o->channels[5].sound.same_object(again));
}

// What is left of a channel is its own length less its position, whatever the length of
// the sound that comes to take one over.
TEST_F(MixerTest, TakeOverCountsEachChannelsOwnBytesLeft) {
  struct Case {
    const char* name;
    int32_t short_channel;  // busy channels hold 4000 frames; this one 1000 frames (-1: none)
    int32_t moved_channel;  // this one has played 3500 frames of its 4000 (-1: none)
    int32_t free_channel;   // left free (-1: all 32 busy)
    int32_t new_frames;     // length of the sound that comes
    int32_t want;
  } const cases[] = {
      {"shortest sound, new one short", 9, -1, -1, 50, 9},
      {"shortest sound, new one long", 9, -1, -1, 30000, 9},
      {"furthest played", -1, 20, -1, 50, 20},
      {"fewest bytes left of both", 9, 20, -1, 50, 20},
      {"a free channel behind far-played ones", -1, 2, 5, 50, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sound_stop_all(*o);
    std::vector<Sound> sounds;
    for (int i = 0; i < kMixerChannels; ++i) {
      sounds.push_back(constant(i == k.short_channel ? 1000 : 4000, 1));
      sound_play(*o, sounds.back(), PlayRequest{});
    }
    if (k.moved_channel >= 0) o->channels[k.moved_channel].position = 2 * 3500;
    if (k.free_channel >= 0) sound_stop_one(*o, sounds[size_t(k.free_channel)]);
    const int32_t busy = o->active;
    Sound extra = constant(k.new_frames, 2);
    sound_play(*o, extra, PlayRequest{});
    EXPECT_TRUE(o->channels[k.want].sound.same_object(extra));
    EXPECT_EQ(o->active, k.free_channel >= 0 ? busy + 1 : kMixerChannels);
    int holding = 0;
    for (const MixerChannel& c : o->channels) holding += c.sound.same_object(extra) ? 1 : 0;
    EXPECT_EQ(holding, 1);
  }
}

TEST_F(MixerTest, FailedOpenHoldsOffFor36Ticks) {
  dev.can_open = false;
  Sound s = constant(100, 5);
  sound_play(*o, s, PlayRequest{});
  EXPECT_EQ(o->active, 0);
  EXPECT_EQ(o->hold_off, kHoldOffTicks);
  dev.can_open = true;
  for (int t = 0; t < kHoldOffTicks - 1; ++t) sound_refill(*o, false);
  sound_play(*o, s, PlayRequest{});
  EXPECT_EQ(dev.opens, 1);  // still held off
  sound_refill(*o, false);
  sound_play(*o, s, PlayRequest{});
  EXPECT_EQ(dev.opens, 2);
  EXPECT_TRUE(o->device_open);
}

TEST_F(MixerTest, ClosesWhenEverythingHasPlayedOut) {
  Sound s = constant(100, 5);
  PlayRequest twice;
  twice.repeats = 2;
  sound_play(*o, s, twice);
  sound_refill(*o, false);
  ASSERT_EQ(dev.written.size(), 1u);
  // Two passes back to back, no gap, then silence.
  for (int k = 0; k < 200; ++k) EXPECT_EQ(dev.written[0][2 * k], 4) << k;
  EXPECT_EQ(dev.written[0][400], 0);
  EXPECT_EQ(o->active, 0);
  EXPECT_TRUE(sound_is_playing(*o));  // the last buffer still plays
  sound_refill(*o, false);
  EXPECT_TRUE(o->device_open);
  finish_all();
  sound_refill(*o, false);
  EXPECT_FALSE(o->device_open);
  EXPECT_FALSE(sound_is_playing(*o));
  EXPECT_EQ(o->underruns, 0);  // running out at the end is no underrun
}

TEST_F(MixerTest, UnderrunsAreCounted) {
  Sound s = constant(100000, 5);
  sound_play(*o, s, PlayRequest{});
  sound_refill(*o, false);  // the first fill after opening
  dev.done[0] = true;
  sound_refill(*o, false);  // one buffer back: the queue still plays
  EXPECT_EQ(o->underruns, 0);
  finish_all();
  sound_refill(*o, false);  // all three back with more to play: it ran dry
  EXPECT_EQ(o->underruns, 1);
}

TEST_F(MixerTest, EndlessRepeatsOfAnUnplayableSoundStop) {
  // One byte of a 16-bit sound has no whole frame: it must not spin forever.
  Sound s = new_sound(1);
  PlayRequest endless;
  endless.repeats = 0;
  sound_play(*o, s, endless);
  EXPECT_EQ(o->channels[0].repeats, kEndlessRepeats);
  sound_refill(*o, false);
  EXPECT_EQ(o->active, 0);
}

TEST_F(MixerTest, SpeedZeroHoldsAConstantValue) {
  Sound s = constant(10, 1000);
  PlayRequest still;
  still.speed = 0;
  still.volume = 1 / 0.8;
  sound_play(*o, s, still);
  for (int t = 0; t < 5; ++t) {
    finish_all();
    sound_refill(*o, false);
  }
  EXPECT_EQ(o->active, 1);
  EXPECT_EQ(dev.written.back()[4095 * 2], 1000);
}

TEST_F(MixerTest, PositionsAndPause) {
  Sound s = constant(22050, 7);  // one second
  sound_play(*o, s, PlayRequest{});
  EXPECT_DOUBLE_EQ(sound_get_position(*o), 0);
  sound_set_position(*o, 0.5);
  EXPECT_EQ(o->channels[0].position, 22050);
  EXPECT_DOUBLE_EQ(sound_get_position(*o), 0.5);
  sound_set_position(*o, 9);  // clamped to the duration
  EXPECT_DOUBLE_EQ(sound_get_position(*o), 1.0);
  sound_set_position(*o, -3);
  EXPECT_DOUBLE_EQ(sound_get_position(*o), 0);

  sound_set_pause(*o, true);
  EXPECT_TRUE(dev.paused);
  sound_set_position(*o, 0.5);  // cannot be set while paused
  EXPECT_DOUBLE_EQ(sound_get_position(*o), 0);
  const size_t before = dev.written.size();
  sound_refill(*o, false);
  EXPECT_EQ(dev.written.size(), before);  // nothing refilled while paused
  Sound other = constant(100, 1);
  sound_play(*o, other, PlayRequest{});  // a new PCM play ends the pause
  EXPECT_FALSE(o->paused);
  EXPECT_FALSE(dev.paused);

  // The Pause key: buffers go out silent, no channel advances.
  const double at = o->channels[0].position;
  sound_refill(*o, true);
  EXPECT_EQ(o->channels[0].position, at);
  for (int16_t v : dev.written.back()) ASSERT_EQ(v, 0);
}

TEST_F(MixerTest, BalanceExtremes) {
  Sound s = constant(20000, 100);
  PlayRequest r;
  r.balance = 10;
  sound_play(*o, s, r);
  const MixerChannel& c = o->channels[0];
  EXPECT_DOUBLE_EQ(c.left, -1);
  EXPECT_DOUBLE_EQ(c.right, 1);
  EXPECT_DOUBLE_EQ(c.offset, 40 * c.step);
  EXPECT_DOUBLE_EQ(c.position, -40 * c.step);
  r.balance = -4;
  sound_play(*o, s, r);
  EXPECT_DOUBLE_EQ(c.left, 1);
  EXPECT_NEAR(c.right, 0, 1e-15);
}

TEST_F(MixerTest, MusicKeepsTheDeviceAndAddsAfterTheSounds) {
  struct Music {
    int calls = 0;
  } music;
  o->music.ctx = &music;
  o->music.add_music = [](void* ctx, int16_t* frames, int32_t count) {
    ++static_cast<Music*>(ctx)->calls;
    for (int32_t k = 0; k < 2 * count; ++k) mix_add_saturated(frames[k], 30000);
  };
  o->music.active = true;
  sound_refill(*o, false);  // opens the device for music alone
  ASSERT_TRUE(o->device_open);
  EXPECT_EQ(dev.written.size(), 3u);
  EXPECT_EQ(dev.written[0][0], 30000);
  finish_all();
  Sound s = constant(5000, 10000);
  PlayRequest loud;
  loud.volume = 1.25;
  sound_play(*o, s, loud);
  sound_refill(*o, false);
  EXPECT_EQ(dev.written[3][0], 32767);  // the sound, then music, saturated
  EXPECT_EQ(music.calls, 6);
  // Paused sounds hold while the music goes on through the running device.
  sound_set_pause(*o, true);
  EXPECT_FALSE(dev.paused);
  const double held = o->channels[0].position;
  finish_all();
  sound_refill(*o, false);
  EXPECT_EQ(o->channels[0].position, held);
  EXPECT_EQ(dev.written.back()[0], 30000);  // music alone
  sound_set_pause(*o, false);
  // Without sounds the device stays open while music plays.
  sound_stop_all(*o);
  sound_refill(*o, false);
  EXPECT_TRUE(o->device_open);
  o->music.active = false;
  finish_all();
  sound_refill(*o, false);
  EXPECT_FALSE(o->device_open);
}

// Direct mode: a compressed sound decoded by our layer and sent in chunks of its bytes.
std::vector<uint8_t> record_of(const char* name) {
  std::ifstream f(std::string(VELMO_TEST_DATA) + "/sound/data/" + name, std::ios::binary);
  std::vector<uint8_t> wav((std::istreambuf_iterator<char>(f)), {});
  std::vector<uint8_t> fmt, data;
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t n = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24;
    std::vector<uint8_t> body(wav.begin() + long(at) + 8, wav.begin() + long(std::min(wav.size(), at + 8 + n)));
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0) fmt = body;
    if (std::memcmp(wav.data() + at, "data", 4) == 0) data = body;
    at += 8 + n + (n & 1);
  }
  fmt.insert(fmt.end(), data.begin(), data.end());
  return fmt;
}

TEST_F(MixerTest, DirectModePlaysCompressedSoundsAlone) {
  std::vector<uint8_t> ulaw = record_of("tone_ulaw.wav");
  Sound u = held(container_sound(8000, 7, 1, 8, ulaw.data(), uint32_t(ulaw.size())));
  Sound pcm = constant(100, 1);
  sound_play(*o, pcm, PlayRequest{});
  PlayRequest twice;
  twice.repeats = 2;
  sound_play(*o, u, twice);  // stops the PCM sound
  EXPECT_FALSE(o->mixer_mode);
  EXPECT_EQ(o->active, 0);
  EXPECT_TRUE(sound_is_playing(*o, u));
  EXPECT_FALSE(sound_is_playing(*o, pcm));
  sound_refill(*o, false);
  // 2000 bytes, one chunk per pass: 2000 frames at 8000 Hz become 5512.5 -> 5512 frames (ties to even).
  ASSERT_EQ(dev.written.size(), 2u);
  EXPECT_EQ(dev.written[0].size(), 2u * 5512);
  EXPECT_EQ(dev.written[0], dev.written[1]);
  EXPECT_EQ(o->direct.repeats, 0);
  // Seeking works for tags 2 and 85 only.
  dev.position = 0;
  sound_set_position(*o, 0.1);
  EXPECT_EQ(o->direct.time_offset, 0);
  finish_all();
  sound_refill(*o, false);
  EXPECT_FALSE(o->device_open);

  // A format the decoder does not know cannot be opened: held off.
  std::vector<uint8_t> odd = ulaw;
  odd[0] = 0x34, odd[1] = 0x12;
  Sound x = held(container_sound(8000, 0x1234, 1, 8, odd.data(), uint32_t(odd.size())));
  sound_play(*o, x, PlayRequest{});
  EXPECT_FALSE(o->device_open);
  EXPECT_EQ(o->hold_off, kHoldOffTicks);
}

TEST_F(MixerTest, DirectModeSeeksInMsAdpcm) {
  std::vector<uint8_t> ms = record_of("tone_msadpcm.wav");
  Sound s = held(container_sound(8000, 2, 1, 4, ms.data(), uint32_t(ms.size())));
  sound_play(*o, s, PlayRequest{});
  ASSERT_TRUE(o->device_open);
  EXPECT_EQ(o->direct.block, 1024);
  EXPECT_EQ(o->direct.bytes_per_second, 4000);
  sound_set_position(*o, 0.2);  // 800 bytes + 512, down to the block: 1024
  EXPECT_EQ(o->direct.position, 1024);
  EXPECT_DOUBLE_EQ(o->direct.time_offset, 1024.0 / 4000);
  EXPECT_EQ(o->direct.remaining, o->direct.data_bytes - 1024);
  EXPECT_TRUE(o->device_open);  // opened again
  dev.position = 22050;
  EXPECT_DOUBLE_EQ(sound_get_position(*o), 1 + 1024.0 / 4000);
}

}  // namespace
}  // namespace velmo
