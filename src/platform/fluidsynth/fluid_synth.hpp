// The General MIDI synthesizer of the desktop and of captured headless runs: FluidSynth
// with a soundfont. The library (and the many it needs) is loaded only when the first
// piece of music plays, so programs without music never pay for it.
#pragma once
#include <string>

#include "platform/sequencer.hpp"

namespace velmo {

// A synthesizer at kSynthRate with the soundfont at `soundfont_path`; false with `error`
// set when the library or the soundfont cannot be loaded.
bool open_fluid_synth(const std::string& soundfont_path, MidiSynth& out, std::string& error);

}  // namespace velmo
