// Wave output through SDL 2's audio queue. Nothing of SDL calls back into the engine:
// buffers are queued with SDL_QueueAudio and a buffer counts as played once the queue
// has shrunk past its end. SDL's audio subsystem starts with the first open.
#include <SDL.h>

#include <chrono>

#include "platform/audio.hpp"
#include "platform/sdl/sdl_module.hpp"

namespace velmo {
namespace {

// Positions are byte counts since the last open. A slot's end is the running total right after its
// buffer was queued, so the slot is finished once consumed reaches that mark.
struct SdlAudio {
  SDL_AudioDeviceID device = 0;
  bool subsystem = false;
  bool paused = false;
  int64_t queued_total = 0;  // bytes queued since open
  int64_t slot_end[3] = {0, 0, 0};
  int64_t consumed = 0;      // bytes the device has taken from the queue
  SdlAudioStats stats;
};

SdlAudio* me(void* self) { return static_cast<SdlAudio*>(self); }

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whatever SDL no longer holds counts as consumed. With slots ending at 4000 and 8000 and 5000
// bytes left, consumed is 3000 and neither is done; with 3500 left it is 4500 and the first is.
void look(SdlAudio& a) {
  if (!a.device) return;
  const int64_t left = SDL_GetQueuedAudioSize(a.device);
  a.consumed = a.queued_total - left;

}

bool sdl_open(void* self) {
  SdlAudio& a = *me(self);
  // The subsystem stays up across close and reopen; sdl_destroy balances this one start.
  if (!a.subsystem) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    a.subsystem = true;
  }
  SDL_AudioSpec want = {}, have = {};
  want.freq = kWaveRate;
  want.format = AUDIO_S16LSB;
  want.channels = kWaveChannels;
  want.samples = 1024;
  // Allowing no changes makes SDL convert to the device's own format, so byte counts stay in the
  // format asked for.
  a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!a.device) return false;
  a.queued_total = a.consumed = 0;
  for (int64_t& e : a.slot_end) e = 0;
  a.paused = false;
  // SDL opens a device paused; the queue would not drain without this.
  SDL_PauseAudioDevice(a.device, 0);
  return true;
}
void sdl_close(void* self) {
  SdlAudio& a = *me(self);
  if (a.device) SDL_CloseAudioDevice(a.device);
  a.device = 0;
}
bool sdl_write(void* self, int slot, const int16_t* samples, int32_t frames) {
  SdlAudio& a = *me(self);
  if (!a.device || slot < 0 || slot > 2 || frames < 0) return false;
  const uint32_t bytes = uint32_t(frames) * kWaveFrameBytes;
  if (SDL_QueueAudio(a.device, samples, bytes) != 0) return false;
  if (a.stats.first_queue_ns < 0) a.stats.first_queue_ns = now_ns();
  a.queued_total += bytes;
  a.slot_end[slot] = a.queued_total;
  return true;
}
// Uses the count from the last look and does not ask SDL, so playback shows here only after
// sdl_service or sdl_position. A slot not written since open ends at 0 and is done.
bool sdl_done(void* self, int slot) {
  SdlAudio& a = *me(self);
  return slot < 0 || slot > 2 || a.slot_end[slot] <= a.consumed;
}
void sdl_reset(void* self) {
  SdlAudio& a = *me(self);
  if (a.device) SDL_ClearQueuedAudio(a.device);
  // The dropped bytes count as consumed, which makes every slot done.
  a.consumed = a.queued_total;
}
void sdl_pause(void* self, bool on) {
  SdlAudio& a = *me(self);
  a.paused = on;
  if (a.device) SDL_PauseAudioDevice(a.device, on ? 1 : 0);
}
int64_t sdl_position(void* self) {
  SdlAudio& a = *me(self);
  look(a);
  return a.consumed / kWaveFrameBytes;
}
void sdl_service(void* self) { look(*me(self)); }
void sdl_destroy(void* self) {
  SdlAudio* a = me(self);
  sdl_close(a);
  if (a->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete a;
}

const WaveOutputOps kSdlOps = {sdl_open,  sdl_close,    sdl_write,   sdl_done,   sdl_reset,
                               sdl_pause, sdl_position, sdl_service, sdl_destroy};

}  // namespace

WaveOutput sdl_module_audio() { return WaveOutput{&kSdlOps, new SdlAudio}; }

const SdlAudioStats* sdl_module_audio_stats(const WaveOutput& out) {
  return out.ops == &kSdlOps ? &me(out.self)->stats : nullptr;
}

}  // namespace velmo
