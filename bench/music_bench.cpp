// FluidSynth's cost: loading the soundfont (what the first music_play pays), the time
// from play to the first audible sample, and rendering one tick (55 ms) of a playing
// piece. The piece is examples/music/tune.mid, or the file named by VELMO_BENCH_MIDI
// (for example a tune made by abc2midi from /usr/share/doc/abcmidi/examples).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fluidsynth/fluid_synth.hpp"
#include "sound/music_sequencer.hpp"

namespace {

using namespace velmo;

const std::string kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::string piece_path() {
  const char* p = std::getenv("VELMO_BENCH_MIDI");
  return p && *p ? p : std::string(VELMO_SOURCE_DIR) + "/examples/music/tune.mid";
}

Sequencer open_sequencer(benchmark::State& state, int64_t& length) {
  MidiSynth synth;
  std::string error;
  if (!open_fluid_synth(kFont, synth, error)) {
    state.SkipWithError(error.c_str());
    return {};
  }
  Sequencer s = make_midi_sequencer(synth, SequencerClock{});
  if (!s.ops->open(s.self, piece_path(), length)) {
    state.SkipWithError(("cannot open " + piece_path()).c_str());
    s.ops->destroy(s.self);
    return {};
  }
  return s;
}

// The first load in a process also loads the library ("first_ms").
double g_first_load_ms = -1;

void BM_SoundFontLoad(benchmark::State& state) {
  if (g_first_load_ms < 0) {
    const auto t0 = std::chrono::steady_clock::now();
    MidiSynth synth;
    std::string error;
    if (open_fluid_synth(kFont, synth, error)) synth.ops->destroy(synth.self);
    g_first_load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["first_ms"] = g_first_load_ms;
  for (auto _ : state) {
    MidiSynth synth;
    std::string error;
    if (!open_fluid_synth(kFont, synth, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    synth.ops->destroy(synth.self);
  }
}
BENCHMARK(BM_SoundFontLoad)->Unit(benchmark::kMillisecond);

// From a play to the first frame that is not silent: the soundfont load, opening the file
// and rendering up to the first note. Reported: wall time, and "audio_ms", where in the
// rendered sound the first note begins.
void BM_PlayToFirstSample(benchmark::State& state) {
  double audio_ms = 0;
  for (auto _ : state) {
    int64_t length = 0;
    Sequencer s = open_sequencer(state, length);
    if (!s) break;
    s.ops->play(s.self);
    std::vector<int16_t> buf(2 * 4096);
    int64_t frames = 0;
    bool heard = false;
    while (!heard && frames < 22050 * 10) {
      std::fill(buf.begin(), buf.end(), 0);
      s.ops->render(s.self, buf.data(), 4096);
      for (size_t k = 0; k < buf.size() && !heard; ++k) {
        if (buf[k] != 0) {
          heard = true;
          audio_ms = (double(frames) + double(k / 2)) * 1000.0 / kSynthRate;
        }
      }
      frames += 4096;
    }
    s.ops->destroy(s.self);
  }
  state.counters["audio_ms"] = audio_ms;
}
BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMillisecond);

// One tick of music: 55 ms of frames rendered while the piece plays (looping at its end).
void BM_RenderTick(benchmark::State& state) {
  int64_t length = 0;
  Sequencer s = open_sequencer(state, length);
  if (!s) return;
  s.ops->play(s.self);
  const int frames = kSynthRate * 55 / 1000;
  std::vector<int16_t> buf(size_t(2 * frames));
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    s.ops->render(s.self, buf.data(), frames);
    if (s.ops->take_end(s.self)) {
      s.ops->seek(s.self, 0);
      s.ops->play(s.self);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  // The share of one core that music takes at 18.2 ticks a second, in per cent.
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["core_percent"] = 100.0 * spent / (double(state.iterations()) * 0.055);
  s.ops->destroy(s.self);
}
BENCHMARK(BM_RenderTick)->Unit(benchmark::kMicrosecond);

}  // namespace
