// The table of the SDL module (velmo-sdl.so), opened on first use.
#pragma once
#include "platform/audio.hpp"
#include "platform/joystick.hpp"

namespace velmo {

struct SdlBackendTable {
  WaveOutput (*audio)();
  const SdlAudioStats* (*audio_stats)(const WaveOutput& out);
  JoystickDevice (*joysticks)();
};

}  // namespace velmo
