// The engine's side of sound: running Sound operands, the output record of the run, the
// refill on the timer tick and the stop at the end of the run.
#pragma once
#include <string>

#include "exec/run.hpp"
#include "sound/sound_type.hpp"

namespace velmo {

struct DisplayState;
struct SoundOutput;

using SoundRoutine = void (*)(Engine&, Sound& out);

inline void run_sound(Engine& e, Sound& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<SoundRoutine>(g_routines[it.fn])(e, out);
}
inline Sound sound_operand(Engine& e) {
  Sound s;
  run_sound(e, s);
  return s;
}

// Appends one static sound per record of the container's SOUND buffer to the Sound list.
void load_sounds(Engine& e);

// Makes the output record (e.sound_output) with the null device when headless, capturing
// to `capture_path` when given, or with SDL audio on the desktop, and hooks the refill to
// the tick of `d`.
void sound_start(Engine& e, DisplayState& d, bool headless, int tick_ms, const std::string& capture_path);
// Stops all sound and closes the device (the capture file is finished). False when the
// capture could not be written.
bool sound_end(Engine& e);

}  // namespace velmo
