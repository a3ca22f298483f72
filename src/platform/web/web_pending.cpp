#include "platform/fluidsynth/fluid_synth.hpp"
#include "platform/web/web_tables.hpp"
namespace velmo {
bool open_fluid_synth(const std::string&, MidiSynth&, std::string& error) { error = "no synthesizer"; return false; }
}
