// The sound mixer and its wave output. Up to 32 PCM sounds play at once, each with its
// own gains, stereo offset, speed and repeat count, mixed in software into one 22050 Hz,
// 16-bit stereo stream; a sound in a compressed WAVE format plays alone (direct mode).
// Three 16384-byte buffers go to the device; the refill step on every timer tick fills
// the ones the device has finished. No callback and no thread: all on the main thread.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio.hpp"
#include "sound/sound_type.hpp"

namespace velmo {

inline constexpr int kMixerChannels = 32;
inline constexpr int kOutputBuffers = 3;
inline constexpr int kOutputBufferBytes = 16384;
inline constexpr int kOutputBufferFrames = kOutputBufferBytes / kWaveFrameBytes;  // 4096
inline constexpr int32_t kHoldOffTicks = 36;
inline constexpr int32_t kEndlessRepeats = 1073741824;
inline constexpr int32_t kMixMax = 32767;  // every sum is saturated to [-32767, 32767]

// Music mixed into the same output after the sound channels. The music player fills
// this record in (see docs/sound.md):
//   - add_music(ctx, frames, count) adds `count` stereo frames of music (interleaved
//     left, right, 22050 Hz) to `frames`, saturating every sum to [-kMixMax, kMixMax];
//     it is called for every buffer just before the buffer goes to the device, also
//     while the Pause key halts the program (the music decides itself what to add);
//   - while `active` is true the device is opened and refilled even when no sound
//     channel plays (buffers of silence plus music), and is not closed at the end of the
//     sounds.
struct MusicMix {
  void* ctx = nullptr;
  void (*add_music)(void* ctx, int16_t* frames, int32_t count) = nullptr;
  bool active = false;
};

// Adds `value` to `sample`, saturated as the mixer does.
inline void mix_add_saturated(int16_t& sample, int32_t value) {
  int32_t s = int32_t(sample) + value;
  if (s > kMixMax) s = kMixMax;
  if (s < -kMixMax) s = -kMixMax;
  sample = int16_t(s);
}

struct MixerChannel {
  int32_t length = 0;  // bytes of data; 0 marks a free channel
  const uint8_t* data = nullptr;
  double left = 0, right = 0;  // gains
  double position = 0, step = 0, offset = 0;  // in bytes of the sound's data
  int32_t repeats = 0;
  int32_t frame_bytes = 2;
  int32_t bits = 16, channels = 1;
  Sound sound;
};

// Direct mode: the compressed sound decoded once at start, sent in chunks of its bytes.
struct DirectPlayback {
  const uint8_t* first = nullptr;  // first data byte after the format header
  int64_t position = 0;            // next unsent byte, from `first`
  int32_t remaining = 0;
  int32_t repeats = 1;
  int32_t block = 1024;
  int32_t bytes_per_second = 22050;
  int32_t chunk = 16384;
  double time_offset = 0;
  int32_t data_bytes = 0;          // size - header size
  // The whole sound decoded at its own rate and channels (16-bit).
  std::vector<int16_t> pcm;
  int32_t pcm_channels = 1, pcm_rate = 22050;
  int64_t pcm_frames = 0;
};

struct SoundOutput {
  WaveOutput device;  // the backend; opened only while something plays
  bool device_open = false;
  bool device_paused = false;
  bool mixer_mode = true;
  int32_t hold_off = -1;
  bool paused = false;
  Sound current;
  int16_t buffers[kOutputBuffers][kOutputBufferBytes / 2];  // cleared before each mix
  bool done[kOutputBuffers] = {true, true, true};
  MixerChannel channels[kMixerChannels];
  int32_t active = 0;
  DirectPlayback direct;
  std::vector<int16_t> direct_buffer;  // a chunk brought into the output format
  MusicMix music;
  int64_t buffers_written = 0;
  // Refills that found every queued buffer played while there was more to play: the
  // device ran dry (an underrun). Counted since the start of the run.
  int64_t underruns = 0;
  int64_t written_since_open = 0;
};

// ---- the operations (main thread only) ----

struct PlayRequest {
  int32_t repeats = 1;
  bool restart = true;
  double volume = 1, balance = 0, speed = 1;
};
void sound_play(SoundOutput& o, const Sound& s, const PlayRequest& r);
void sound_stop_all(SoundOutput& o);
void sound_stop_one(SoundOutput& o, const Sound& s);
void sound_set_position(SoundOutput& o, double seconds);
double sound_get_position(SoundOutput& o);
void sound_set_pause(SoundOutput& o, bool paused);
bool sound_is_playing(const SoundOutput& o);
bool sound_is_playing(const SoundOutput& o, const Sound& s);
// Once per tick. `halted`: the Pause key halts the program; buffers go out silent.
void sound_refill(SoundOutput& o, bool halted);

// Mixes one channel into `out` (`frames` stereo frames), adding to what is there, and
// returns the frames produced before both sides ran past the data.
int32_t mix_channel(MixerChannel& c, int16_t* out, int32_t frames);

}  // namespace velmo
