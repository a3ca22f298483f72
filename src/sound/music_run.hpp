// Running a Music operand: its item delivers the value into a slot that the routine
// running it supplies.
#pragma once
#include "exec/run.hpp"
#include "sound/music_type.hpp"

namespace velmo {

using MusicRoutine = void (*)(Engine&, Music& out);

inline void run_music(Engine& e, Music& out) {
  const ExecItem& it = e.exec.items[e.exec.pc++];
  reinterpret_cast<MusicRoutine>(g_routines[it.fn])(e, out);
}

inline Music music_operand(Engine& e) {
  Music m;
  run_music(e, m);
  return m;
}

}  // namespace velmo
