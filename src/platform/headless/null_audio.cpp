// The headless wave output: buffers play on the virtual clock, one tick's worth of frames
// per service call, and can be captured to a WAV file exactly as written.
#include <cstdio>
#include <deque>
#include <string>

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
};

NullAudio* me(void* self) { return static_cast<NullAudio*>(self); }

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
  if (a.capture && !a.capture_failed) {
    // Little-endian hosts: the samples are already in file order.
    if (std::fwrite(samples, kWaveFrameBytes, size_t(frames), a.capture) != size_t(frames)) a.capture_failed = true;
    a.capture_bytes += int64_t(frames) * kWaveFrameBytes;
  }
  return true;
}
bool null_done(void* self, int slot) {
  NullAudio& a = *me(self);
  return slot < 0 || slot > 2 || a.slot_end[slot] <= a.played;
}
void null_reset(void* self) {
  NullAudio& a = *me(self);
  a.played = a.written;
}
void null_pause(void* self, bool on) { me(self)->paused = on; }
int64_t null_position(void* self) { return me(self)->played; }
void null_service(void* self) {
  NullAudio& a = *me(self);
  if (!a.open || a.paused) return;
  a.clock_ms_frames += int64_t(a.tick_ms) * kWaveRate;
  a.played += a.clock_ms_frames / 1000;
  a.clock_ms_frames %= 1000;
  // An empty queue banks no time: what comes next starts playing when written.
  if (a.played > a.written) a.played = a.written;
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

}  // namespace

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
  return out.ops == &kNullOps ? &me(out.self)->stats : nullptr;
}

bool null_audio_capture_failed(const WaveOutput& out) {
  return out.ops == &kNullOps && me(out.self)->capture_failed;
}

}  // namespace velmo
