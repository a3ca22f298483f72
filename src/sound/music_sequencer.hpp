// The sequencer music plays through: a Standard MIDI File's events on the time line of
// its tempo map, sent to a synthesizer as they fall due.
#pragma once
#include "platform/sequencer.hpp"

namespace velmo {

// With a synthesizer (taken over; destroyed with the sequencer) the sequencer plays the
// events through it and keeps time by the frames it renders; without one it keeps time
// by `clock`, and plays silently.
Sequencer make_midi_sequencer(MidiSynth synth, SequencerClock clock);

// Files larger than this are not opened.
inline constexpr int64_t kMaxMidiFileBytes = int64_t(256) << 20;

}  // namespace velmo
