// Sound in the web build: the mixer's buffers (22050 Hz, 16-bit stereo) go to the page,
// which plays them through WebAudio (an AudioWorklet) and may keep a capture of them, the
// bytes a desktop --audio-out file holds. On the page's clock a buffer is done when the
// worklet has played it; on the virtual clock of tests the buffers finish as in headless
// runs (a tick's worth of frames per tick), so that the capture equals a headless one.
#include <algorithm>

#include "platform/audio.hpp"
#include "platform/sdl_backend.hpp"
#include "platform/web/web_tables.hpp"

extern "C" {
// Opens the page's sound output: 1 when the page can play sound (or capture it).
int velmo_web_audio_open();
void velmo_web_audio_write(const int16_t* samples, int frames);
// Frames the page has played since it was opened.
double velmo_web_audio_played();
void velmo_web_audio_reset();
void velmo_web_audio_pause(int paused);
void velmo_web_audio_close();
int velmo_web_virtual_time();
}

namespace velmo {
namespace {

struct WebAudio {
  bool virtual_time = false;
  WaveOutput clock;  // the virtual clock's null device (no capture of its own)
  bool open = false;
  int64_t written = 0, reset_at = 0;
  int64_t slot_end[3] = {0, 0, 0};
};

WebAudio& of(void* self) { return *static_cast<WebAudio*>(self); }

int64_t played(WebAudio& a) { return int64_t(velmo_web_audio_played()) - a.reset_at; }

bool audio_open(void* self) {
  WebAudio& a = of(self);
  if (!velmo_web_audio_open() && !a.virtual_time) return false;
  if (a.virtual_time) a.clock.ops->open(a.clock.self);
  a.open = true;
  a.written = 0;
  a.reset_at = int64_t(velmo_web_audio_played());
  std::fill(std::begin(a.slot_end), std::end(a.slot_end), 0);
  return true;
}
void audio_close(void* self) {
  WebAudio& a = of(self);
  if (a.virtual_time) a.clock.ops->close(a.clock.self);
  a.open = false;
  velmo_web_audio_close();
}
bool audio_write(void* self, int slot, const int16_t* samples, int32_t frames) {
  WebAudio& a = of(self);
  if (!a.open || slot < 0 || slot > 2 || frames < 0) return false;
  if (a.virtual_time) a.clock.ops->write(a.clock.self, slot, samples, frames);
  velmo_web_audio_write(samples, frames);
  a.written += frames;
  a.slot_end[slot] = a.written;
  return true;
}
bool audio_done(void* self, int slot) {
  WebAudio& a = of(self);
  if (a.virtual_time) return a.clock.ops->done(a.clock.self, slot);
  return slot < 0 || slot > 2 || a.slot_end[slot] <= played(a);
}
void audio_reset(void* self) {
  WebAudio& a = of(self);
  if (a.virtual_time) a.clock.ops->reset(a.clock.self);
  velmo_web_audio_reset();
  a.reset_at = int64_t(velmo_web_audio_played()) - a.written;
}
void audio_pause(void* self, bool on) {
  WebAudio& a = of(self);
  if (a.virtual_time) a.clock.ops->pause(a.clock.self, on);
  velmo_web_audio_pause(on);
}
int64_t audio_position(void* self) {
  WebAudio& a = of(self);
  if (a.virtual_time) return a.clock.ops->position(a.clock.self);
  return std::min(played(a), a.written);
}
void audio_service(void* self) {
  WebAudio& a = of(self);
  if (a.virtual_time) a.clock.ops->service(a.clock.self);
}
void audio_destroy(void* self) {
  WebAudio* a = &of(self);
  if (a->open) audio_close(self);
  close_wave_output(a->clock);
  delete a;
}

const WaveOutputOps kOps = {audio_open,  audio_close,    audio_write,   audio_done,   audio_reset,
                            audio_pause, audio_position, audio_service, audio_destroy};

WaveOutput open_audio() {
  auto* a = new WebAudio;
  a->virtual_time = velmo_web_virtual_time() != 0;
  a->clock = open_null_audio(web_tick_ms(), "");
  return WaveOutput{&kOps, a};
}
const SdlAudioStats* no_stats(const WaveOutput&) { return nullptr; }
// Gamepads come with the window (web_window.cpp).
JoystickDevice no_joysticks() { return JoystickDevice{}; }

const SdlBackendTable kTable = {open_audio, no_stats, no_joysticks};

}  // namespace

const void* web_audio_table() { return &kTable; }

}  // namespace velmo
