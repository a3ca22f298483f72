/*
 * Connects the engine's sounds to an output device. Container records become sounds in two lists,
 * a hook on the timer tick refills the output during the run, and the end of the run stops the
 * sounds, closes the device and reports whether the capture was written. Start and end share the
 * output record through the engine; without one the end reports success.
 */
#include "sound/sound_run.hpp"

#include <cstdio>

#include "graphics/frame_loop.hpp"
#include "loader/container.hpp"
#include "runtime/engine.hpp"
#include "sound/mixer.hpp"

namespace velmo {
namespace {

void add_loaded(void* ctx, SoundObject* s) {
  Engine& e = *static_cast<Engine*>(ctx);
  Sound sound = Sound::share(s);
  // The copy comes first because the move below gives the reference away.
  e.container_media.sounds.push_back(sound);
  e.values.sounds.push(std::move(sound));
}

struct SoundTick {
  SoundOutput* output;
  const FrameState* frame;
};

void refill_tick(void* ctx) {
  auto* t = static_cast<SoundTick*>(ctx);
  sound_refill(*t->output, t->frame->paused);
  null_audio_listen(t->output->device);  // a headless capture hears every tick, sound or none
}

}  // namespace

void load_sounds(Engine& e) {
  const Container& c = e.rt.container;
  read_sound_records(c.buffer(kSoundBuffer), c.buffer_size(kSoundBuffer), c.count(kSoundBuffer), add_loaded, &e);
}

void sound_start(Engine& e, DisplayState& d, bool headless, int tick_ms, const std::string& capture_path) {
  // Lives until the process ends, as the engine does.
  if (!headless && !capture_path.empty())
    std::fprintf(stderr, "velmo: --audio-out captures headless runs only (add --headless); not captured\n");
  auto* o = new SoundOutput;
  o->device = headless ? open_null_audio(tick_ms, capture_path) : open_sdl_audio();
  e.sound_output = o;
  // Static because the hook keeps its address after this function returns.
  static SoundTick tick;
  tick = {o, &d.frame};
  set_tick_hook(d.frame, TickSlot::sound, TickHook{refill_tick, &tick});
}

bool sound_end(Engine& e) {
  SoundOutput* o = e.sound_output;
  if (!o) return true;
  null_audio_finish(o->device);  // the capture's last tick, before the sounds stop
  sound_stop_all(*o);
  const bool failed = null_audio_capture_failed(o->device);
  close_wave_output(o->device);
  return !failed;
}

}  // namespace velmo
