// The MIDI record check and the reader behind the sequencer, on any bytes: neither reads
// outside the input, and every piece that passes comes out in time order. A piece that
// passes is then played for a while and sought into, against a synthesizer that counts:
// no block of sound is handed more than its budget, so no input stalls the frame loop.
// Mutations keep the chunk sizes right, so that they reach the track events.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/midi_file.hpp"
#include "sound/music_sequencer.hpp"

#include "chunk_mutator.hpp"

namespace {

int64_t g_cost = 0;
constexpr velmo::MidiSynthOps kCounting = {
    [](void*, uint8_t, uint8_t, uint8_t) { ++g_cost; },
    [](void*, const uint8_t*, size_t) { g_cost += velmo::kMidiSysexCost; },
    [](void*) {},
    [](void*) {},
    [](void*, int16_t*, int) {},
    [](void*) {},
};

void play(const uint8_t* data, size_t size) {
  using namespace velmo;
  static const int fd = memfd_create("midi", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int dummy = 0;
  Sequencer s = make_midi_sequencer(MidiSynth{&dummy, &kCounting}, SequencerClock{});
  int64_t length = 0;
  if (!s.ops->open(s.self, path, length)) std::abort();
  s.ops->play(s.self);
  std::vector<int16_t> buf(2 * 4096);
  for (int k = 0; k < 24; ++k) {
    if (k == 12) {
      g_cost = 0;
      s.ops->seek(s.self, length / 2);
      if (g_cost > kMidiRestoreBudget) std::abort();
      s.ops->play(s.self);
    }
    g_cost = 0;
    s.ops->render(s.self, buf.data(), k % 2 ? 4096 : 1213);
    if (g_cost > 4 * kMidiEventsPerTick) std::abort();
    if (s.ops->take_end(s.self)) break;
  }
  s.ops->destroy(s.self);
}

}  // namespace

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
  if (ok) play(data, size);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return velmo_fuzz::mutate_midi(data, size, max_size, seed);
}
