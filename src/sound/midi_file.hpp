// Standard MIDI Files: the check a music record passes before it may play, and the
// events of a file on one time line in microseconds, from the file's own tempo map.
//
// Files are outside input. The check is about the file's frame: the "MThd" header and
// every track chunk the header counts must lie inside the bytes. Inside a track, the
// events are read up to the first malformed one (a lenient reader, as players are): the
// piece then ends there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmo {

// The frame of a file: what the header says and where its tracks lie.
struct MidiHeader {
  int format = 0;       // 0 one track, 1 simultaneous tracks, 2 independent sequences
  int tracks = 0;       // track chunks, as counted by the header (at least 1)
  int division = 0;     // the raw division word: ticks per quarter note, or SMPTE when bit 15
  std::vector<std::pair<size_t, size_t>> track_spans;  // offset and size of each MTrk's data
};

// True when `bytes` is a Standard MIDI File the sequencer can open: "MThd" with a header
// of at least 6 bytes, a known format, a non-zero division, and as many "MTrk" chunks as
// the header counts, each inside the bytes (other chunks in between are skipped).
bool midi_check(const uint8_t* bytes, size_t size, MidiHeader* header = nullptr);

// One event that a synthesizer hears, at its time from the start of the piece.
struct MidiEvent {
  int64_t us = 0;       // microseconds from the start
  uint8_t status = 0;   // 0x80..0xEF a channel message, 0xF0/0xF7 system exclusive
  uint8_t data1 = 0, data2 = 0;
  uint32_t sysex_at = 0, sysex_size = 0;  // the message's bytes in MidiPiece::sysex
};

struct MidiPiece {
  std::vector<MidiEvent> events;  // in time order; events of one time keep track order
  std::vector<uint8_t> sysex;     // system-exclusive payloads, F0 included where it was sent
  int64_t length_us = 0;          // time of the last event, end-of-track marks included
};

// A piece holds at most this many events (tempo changes included), far more than any
// tune; the tracks read later end where the count is reached, so that reading a file of
// millions of events neither takes seconds nor gigabytes.
inline constexpr size_t kMidiMaxEvents = size_t(1) << 20;

// The events of a file that passes midi_check, merged over all tracks. False (and an empty
// piece) when the check fails.
bool midi_read(const uint8_t* bytes, size_t size, MidiPiece& out);

// Microseconds to whole milliseconds, rounded half up.
inline int64_t midi_ms(int64_t us) { return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000); }

}  // namespace velmo
