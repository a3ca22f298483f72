// Wave output: the device the sound mixer sends its buffers to. It always takes the
// mixer's one format, 22050 Hz, 16-bit signed little-endian, stereo (left then right);
// sounds in other formats are brought into it before they reach the device. Buffers are
// queued in order; the device reports, per queued buffer, whether it has been played.
// There is no callback: the mixer polls on every tick.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo {

inline constexpr int kWaveRate = 22050;
inline constexpr int kWaveChannels = 2;
inline constexpr int kWaveFrameBytes = 4;

struct WaveOutputOps {
  // Opens the device. False when no device can be had (the mixer then holds off).
  bool (*open)(void* self);
  void (*close)(void* self);
  // Queues one buffer of `frames` frames for header `slot` (0..2); the bytes are copied.
  bool (*write)(void* self, int slot, const int16_t* samples, int32_t frames);
  // Whether the last buffer written for `slot` has played (true for a slot never written).
  bool (*done)(void* self, int slot);
  // Drops everything queued; every slot becomes done.
  void (*reset)(void* self);
  void (*pause)(void* self, bool paused);
  // Frames played since the device was opened.
  int64_t (*position)(void* self);
  // Once per tick, before the done flags are read: the device catches up with its clock.
  void (*service)(void* self);
  // Frees the backend's state.
  void (*destroy)(void* self);
};

struct WaveOutput {
  const WaveOutputOps* ops = nullptr;
  void* self = nullptr;
};

// Headless: a null device that plays one tick's worth of frames (tick_ms) on every
// service call, so buffers finish on the virtual clock. With a capture path, it writes a
// WAV file of the mixer format as a listener hears the run, in the program's time:
// null_audio_listen() once a tick (after the tick's service) and null_audio_finish() at
// the run's end give one tick's frames each, what the device plays and silence for the
// rest (also while it is closed or paused). So the capture lasts as long as the run, and
// a sound the program starts while the tick count is T is heard from T's sample,
// round-down(T x tick_ms x 22.05). The file is finished when the device is destroyed.
struct NullAudioStats {
  int64_t buffers = 0;
  int64_t frames_written = 0;
  int opens = 0;
};
WaveOutput open_null_audio(int tick_ms, const std::string& capture_path);
// One tick of the capture's clock, after the tick's service; the last one before the
// sounds are stopped at the run's end (nothing for another kind of device).
void null_audio_listen(WaveOutput& out);
void null_audio_finish(WaveOutput& out);
// The counters of a null device (null for another kind).
const NullAudioStats* null_audio_stats(const WaveOutput& out);
// Whether the null device's capture file could not be written.
bool null_audio_capture_failed(const WaveOutput& out);

// Desktop: SDL 2 audio through a queue, whatever SDL finds (PipeWire, PulseAudio, ALSA).
// SDL's audio subsystem is started on the first open. Null ops when SDL is not built in.
struct SdlAudioStats {
  int64_t first_queue_ns = -1;  // monotonic time of the first buffer queued
};
WaveOutput open_sdl_audio();
const SdlAudioStats* sdl_audio_stats(const WaveOutput& out);

inline void close_wave_output(WaveOutput& out) {
  if (out.ops && out.ops->destroy) out.ops->destroy(out.self);
  out = {};
}

}  // namespace velmo
