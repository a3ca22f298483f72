// The MIDI record check and the reader behind the sequencer, on any bytes: neither reads
// outside the input, and every piece that passes comes out in time order. Mutations keep
// the chunk sizes right, so that they reach the track events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound/midi_file.hpp"

#include "chunk_mutator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmo;
  const bool ok = midi_check(data, size);
  MidiPiece piece;
  if (midi_read(data, size, piece) != ok) std::abort();
  for (size_t k = 1; k < piece.events.size(); ++k)
    if (piece.events[k].us < piece.events[k - 1].us) std::abort();
  for (const MidiEvent& ev : piece.events) {
    if (ev.us > piece.length_us) std::abort();
    if (uint64_t(ev.sysex_at) + ev.sysex_size > piece.sysex.size()) std::abort();
  }
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return velmo_fuzz::mutate_midi(data, size, max_size, seed);
}
