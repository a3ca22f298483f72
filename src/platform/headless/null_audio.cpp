// The headless wave output: buffers play on the virtual clock, one tick's worth of frames
// per service call, and can be captured to a WAV file as a listener hears them: what
// plays in a tick, and silence while nothing plays (the device closed, paused or empty),
// so that the capture lasts as long as the run and a sound started at tick T is heard
// from T's sample on.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "platform/replace_file.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {
namespace {

struct NullAudio {
  int tick_ms = 55;
  std::string capture_path;
  NewFile capture_file;  // the capture replaces its target when the output closes
  std::FILE* capture = nullptr;
  bool capture_failed = false;
  int64_t capture_bytes = 0;
  bool open = false, paused = false;
  int64_t written = 0;       // frames queued since open
  int64_t played = 0;        // frames played since open
  int64_t clock_ms_frames = 0;  // frames x 1000 owed to the clock, for exact tick sums
  int64_t slot_end[3] = {0, 0, 0};
  NullAudioStats stats;
  // The listener: samples written and not yet heard, what the last service played, and
  // the capture's own clock, which runs whether the device is open or not.
  std::deque<int16_t> unheard;
  int64_t played_in_service = 0;
  int64_t listen_ms_frames = 0;
  int64_t listened = 0;  // ticks the listener has been told of
};

void capture_samples(NullAudio& a, const int16_t* samples, size_t frames) {
  if (!a.capture || a.capture_failed || frames == 0) return;
  // Little-endian hosts: the samples are already in file order.
  if (std::fwrite(samples, kWaveFrameBytes, frames, a.capture) != frames) a.capture_failed = true;
  a.capture_bytes += int64_t(frames) * kWaveFrameBytes;
}

NullAudio* me(void* self) { return static_cast<NullAudio*>(self); }

// Runs twice: at open with zero sizes, to reserve the first 44 bytes so that samples follow them,
// and at destroy to fill in the real sizes.
void write_header(NullAudio& a) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  write_u32(h + 16, 16);
  write_u16(h + 20, 1);
  write_u16(h + 22, kWaveChannels);
  write_u32(h + 24, kWaveRate);
  write_u32(h + 28, kWaveRate * kWaveFrameBytes);
  write_u16(h + 32, kWaveFrameBytes);
  write_u16(h + 34, 16);
  h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
  // The cap keeps the sum 36 + data below 2^31.
  const uint32_t data = uint32_t(a.capture_bytes > 0x7FFFFFD0 ? 0x7FFFFFD0 : a.capture_bytes);
  write_u32(h + 40, data);
  write_u32(h + 4, 36 + data);
  if (std::fseek(a.capture, 0, SEEK_SET) != 0 || std::fwrite(h, 1, 44, a.capture) != 44) a.capture_failed = true;
}

bool null_open(void* self) {
  NullAudio& a = *me(self);
  a.open = true;
  a.paused = false;
  a.written = a.played = a.clock_ms_frames = 0;
  for (int64_t& e : a.slot_end) e = 0;
  ++a.stats.opens;
  return true;
}
void null_close(void* self) { me(self)->open = false; }
bool null_write(void* self, int slot, const int16_t* samples, int32_t frames) {
  NullAudio& a = *me(self);
  if (!a.open || slot < 0 || slot > 2 || frames < 0) return false;
  a.written += frames;
  a.slot_end[slot] = a.written;
  ++a.stats.buffers;
  a.stats.frames_written += frames;
  if (a.capture) a.unheard.insert(a.unheard.end(), samples, samples + size_t(frames) * kWaveChannels);
  return true;
}
bool null_done(void* self, int slot) {
  NullAudio& a = *me(self);
  return slot < 0 || slot > 2 || a.slot_end[slot] <= a.played;
}
void null_reset(void* self) {
  NullAudio& a = *me(self);
  a.played = a.written;
  // What has not played is dropped; what this tick's service played is still heard.
  const size_t keep = size_t(std::min<int64_t>(a.played_in_service, int64_t(a.unheard.size() / kWaveChannels)));
  a.unheard.resize(keep * kWaveChannels);
}
void null_pause(void* self, bool on) { me(self)->paused = on; }
int64_t null_position(void* self) { return me(self)->played; }
void null_service(void* self) {
  NullAudio& a = *me(self);
  if (!a.open || a.paused) return;
  const int64_t before = a.played;
  a.clock_ms_frames += int64_t(a.tick_ms) * kWaveRate;
  a.played += a.clock_ms_frames / 1000;
  a.clock_ms_frames %= 1000;
  // An empty queue banks no time: what comes next starts playing when written.
  if (a.played > a.written) a.played = a.written;
  a.played_in_service += a.played - before;
}
void null_destroy(void* self) {
  NullAudio* a = me(self);
  if (a->capture) {
    write_header(*a);
    if (a->capture_failed) new_file_abandon(a->capture_file);
    else if (!new_file_commit(a->capture_file)) a->capture_failed = true;
    if (a->capture_failed) std::fprintf(stderr, "velmo: cannot write the audio capture %s\n", a->capture_path.c_str());
  }
  delete a;
}

const WaveOutputOps kNullOps = {null_open,  null_close,    null_write,   null_done,   null_reset,
                                null_pause, null_position, null_service, null_destroy};

// The capture is in the program's time: the frames of block j, the interval from tick j
// to tick j + 1, are those the mixer queued at tick j + 1 (when it takes up what the
// program started after tick j) and the device plays by tick j + 2. So a sound started
// while the tick count is T is heard from T's sample on; the first tick's service plays
// nothing yet, and the last block is taken at the run's end.
void listen_block(NullAudio& a, int64_t played) {
  a.listen_ms_frames += int64_t(a.tick_ms) * kWaveRate;
  const int64_t frames = a.listen_ms_frames / 1000;
  a.listen_ms_frames %= 1000;
  const int64_t heard = std::min<int64_t>({played, frames, int64_t(a.unheard.size() / kWaveChannels)});
  std::vector<int16_t> block(size_t(frames) * kWaveChannels, 0);
  std::copy_n(a.unheard.begin(), size_t(heard) * kWaveChannels, block.begin());
  a.unheard.erase(a.unheard.begin(), a.unheard.begin() + long(heard) * kWaveChannels);
  capture_samples(a, block.data(), size_t(frames));
}

// The null device behind `out`: itself, or the one that keeps its time and capture.
NullAudio* null_of(const WaveOutput& out) {
  if (out.ops == &kNullOps) return me(out.self);
  if (!out.ops || !out.ops->capture_clock) return nullptr;
  const WaveOutput* clock = out.ops->capture_clock(out.self);
  return clock && clock->ops == &kNullOps ? me(clock->self) : nullptr;
}

}  // namespace

void null_audio_listen(WaveOutput& out) {
  NullAudio* n = null_of(out);
  if (!n) return;
  NullAudio& a = *n;
  const int64_t played = a.played_in_service;
  a.played_in_service = 0;
  if (!a.capture) return;
  if (a.listened++ == 0) return;
  listen_block(a, played);
}

void null_audio_finish(WaveOutput& out) {
  NullAudio* n = null_of(out);
  if (!n) return;
  NullAudio& a = *n;
  if (!a.capture || a.listened == 0) return;
  // What the device would play in the last interval, were the run to go on.
  const int64_t frames = (a.listen_ms_frames + int64_t(a.tick_ms) * kWaveRate) / 1000;
  listen_block(a, a.open && !a.paused ? std::min(frames, a.written - a.played) : 0);
  a.listened = 0;
}

WaveOutput open_null_audio(int tick_ms, const std::string& capture_path) {
  auto* a = new NullAudio;
  a->tick_ms = tick_ms > 0 ? tick_ms : 55;
  a->capture_path = capture_path;
  if (!capture_path.empty()) {
    if (new_file_open(a->capture_file, capture_path)) a->capture = new_file_stream(a->capture_file);
    if (!a->capture) {
      a->capture_failed = true;
      std::fprintf(stderr, "velmo: cannot write the audio capture %s\n", capture_path.c_str());
    } else {
      write_header(*a);
    }
  }
  return WaveOutput{&kNullOps, a};
}

const NullAudioStats* null_audio_stats(const WaveOutput& out) {
  // The ops address identifies this backend; without the test, self could be cast from another
  // backend's state.
  return out.ops == &kNullOps ? &me(out.self)->stats : nullptr;
}

bool null_audio_capture_failed(const WaveOutput& out) {
  const NullAudio* a = null_of(out);
  return a && a->capture_failed;
}

}  // namespace velmo
