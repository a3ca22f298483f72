// The SDL module (velmo-sdl.so): sound output and joysticks, opened the first time a
// program plays a sound on the desktop or reads a joystick, so that other runs never load
// SDL. The engine reaches it through SdlBackendTable (platform/sdl_backend.hpp).
#pragma once
#include "platform/audio.hpp"
#include "platform/joystick.hpp"

namespace velmo {

WaveOutput sdl_module_audio();
const SdlAudioStats* sdl_module_audio_stats(const WaveOutput& out);
JoystickDevice sdl_module_joysticks();

}  // namespace velmo
