// The desktop's sound output and joysticks, from the SDL module when it can be opened;
// without it, an output that never opens (the mixer holds off) and no joysticks.
#include "platform/sdl_backend.hpp"

#include "platform/backend_module.hpp"

namespace velmo {
namespace {

const SdlBackendTable* sdl() { return static_cast<const SdlBackendTable*>(backend_table("sdl")); }

bool no_open(void*) { return false; }
void no_close(void*) {}
bool no_write(void*, int, const int16_t*, int32_t) { return false; }
bool no_done(void*, int) { return true; }
void no_reset(void*) {}
void no_pause(void*, bool) {}
int64_t no_position(void*) { return 0; }
void no_service(void*) {}
void no_destroy(void*) {}
const WaveOutputOps kNoAudio = {no_open, no_close, no_write, no_done, no_reset, no_pause, no_position, no_service,
                                no_destroy};

}  // namespace

WaveOutput open_sdl_audio() {
  const SdlBackendTable* t = sdl();
  return t ? t->audio() : WaveOutput{&kNoAudio, nullptr};
}

const SdlAudioStats* sdl_audio_stats(const WaveOutput& out) {
  const SdlBackendTable* t = sdl();
  return t ? t->audio_stats(out) : nullptr;
}

JoystickDevice open_desktop_joysticks() {
  const SdlBackendTable* t = sdl();
  return t ? t->joysticks() : JoystickDevice{};
}

}  // namespace velmo
