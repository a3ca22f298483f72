/*
 * Gives null tables for text, window and audio, and a synthesizer opener that fails with an error
 * text.
 */
#include "platform/fluidsynth/fluid_synth.hpp"
#include "platform/web/web_tables.hpp"
namespace velmo {
const void* web_text_table() { return nullptr; }
const void* web_window_table() { return nullptr; }
const void* web_audio_table() { return nullptr; }
bool open_fluid_synth(const std::string&, MidiSynth&, std::string& error) { error = "no synthesizer"; return false; }
}
