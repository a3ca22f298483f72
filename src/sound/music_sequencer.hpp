// The sequencer music plays through: a Standard MIDI File's events on the time line of
// its tempo map, sent to a synthesizer as they fall due.
#pragma once
#include "platform/sequencer.hpp"
#include "sound/midi_file.hpp"

namespace velmo {

// With a synthesizer (taken over; destroyed with the sequencer) the sequencer plays the
// events through it and keeps time by the frames it renders; without one it keeps time
// by `clock`, and plays silently.
Sequencer make_midi_sequencer(MidiSynth synth, SequencerClock clock);

// The events handed to the synthesizer: at most kMidiEventsPerTick cost units for each
// tick's worth (55 ms) of frames it renders, up to four ticks' worth saved up; a channel
// message costs 1, a system-exclusive message kMidiSysexCost. Events over the budget wait
// for the next block; a note-on that would sound more than 0.5 s late is left out. A seek
// replays at most kMidiRestoreBudget units of the set-up before the new position.
inline constexpr int kMidiEventsPerTick = 512;
inline constexpr int kMidiSysexCost = 16;
inline constexpr int kMidiRestoreBudget = 2048;
inline int midi_event_cost(const MidiEvent& ev) { return ev.status >= 0xF0 ? kMidiSysexCost : 1; }

// Files larger than this are not opened.
inline constexpr int64_t kMaxMidiFileBytes = int64_t(256) << 20;

}  // namespace velmo
