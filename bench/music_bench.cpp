// FluidSynth's cost: loading the soundfont (what the first music_play pays), the time
// from play to the first audible sample, and rendering one tick (55 ms) of a playing
// piece. The piece is examples/music/tune.mid, or the file named by VELMO_BENCH_MIDI
// (for example a tune made by abc2midi from /usr/share/doc/abcmidi/examples).
// BM_HeavyTune: the tunes of bench/heavy_tunes.py (many events at one time), the time to
// open each and the worst tick of its first 60.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// ---- heavy tunes ----

using Bytes = std::vector<uint8_t>;

Bytes smf(const std::vector<Bytes>& tracks) {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(tracks.size() > 1), uint8_t(tracks.size() >> 8),
             uint8_t(tracks.size()), 0, 96};
  for (const Bytes& t : tracks) {
    b.insert(b.end(), {'M', 'T', 'r', 'k', uint8_t(t.size() >> 24), uint8_t(t.size() >> 16), uint8_t(t.size() >> 8),
                       uint8_t(t.size())});
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}
const Bytes kRestEnd = {0x8C, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};

Bytes heavy_tune(int which) {
  Bytes t;
  if (which == 0) {  // 100,000 note-ons and their note-offs at time 0
    for (int i = 0; i < 100000; ++i) t.insert(t.end(), {0, uint8_t(0x90 | i % 16), uint8_t(i % 128), 100});
    for (int i = 0; i < 100000; ++i) t.insert(t.end(), {0, uint8_t(0x80 | i % 16), uint8_t(i % 128), 0});
  } else if (which == 1) {  // 20,000 General MIDI resets at time 0
    for (int i = 0; i < 20000; ++i) t.insert(t.end(), {0, 0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    t.insert(t.end(), {0, 0xC0, 7, 0, 0x90, 60, 100});
  } else {  // 65,535 tracks of one note each
    Bytes one = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    std::vector<Bytes> all(65535, one);
    for (size_t k = 1; k < all.size(); ++k) all[k].insert(all[k].end(), {0x00, 0xFF, 0x2F, 0x00});
    all[0].insert(all[0].end(), kRestEnd.begin(), kRestEnd.end());
    return smf(all);
  }
  t.insert(t.end(), kRestEnd.begin(), kRestEnd.end());
  return smf({t});
}

// Reported: "open_ms" (reading the file into events, what music_play waits for) and
// "worst_tick_ms" / "mean_tick_ms" of rendering the first 60 ticks (55 ms each).
void BM_HeavyTune(benchmark::State& state) {
  const Bytes bytes = heavy_tune(int(state.range(0)));
  char path[] = "/tmp/velmo_heavy_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    state.SkipWithError("cannot write the tune");
    return;
  }
  close(fd);
  double open_ms = 0, worst = 0, total = 0;
  int ticks = 0;
  for (auto _ : state) {
    MidiSynth synth;
    std::string error;
    if (!open_fluid_synth(kFont, synth, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    Sequencer s = make_midi_sequencer(synth, SequencerClock{});
    int64_t length = 0;
    auto t0 = std::chrono::steady_clock::now();
    s.ops->open(s.self, path, length);
    open_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.ops->play(s.self);
    const int frames = kSynthRate * 55 / 1000;
    std::vector<int16_t> buf(size_t(2 * frames));
    for (int k = 0; k < 60; ++k) {
      t0 = std::chrono::steady_clock::now();
      s.ops->render(s.self, buf.data(), frames);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      worst = std::max(worst, ms);
      total += ms;
      ++ticks;
    }
    s.ops->destroy(s.self);
  }
  unlink(path);
  state.counters["open_ms"] = open_ms;
  state.counters["worst_tick_ms"] = worst;
  state.counters["mean_tick_ms"] = ticks ? total / ticks : 0;
}
BENCHMARK(BM_HeavyTune)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"pairs_resets_tracks"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
