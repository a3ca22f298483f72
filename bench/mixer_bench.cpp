// The mixer's cost per output buffer (4096 frames): one 22050 Hz sound at speed 1 (the
// readers without interpolation), and all 32 channels busy with sounds of every format at
// odd speeds and balances (the interpolating readers). A tick fills at most three buffers.
#include <benchmark/benchmark.h>

#include <memory>

#include "sound/mixer.hpp"

namespace velmo {
namespace {

struct NoDevice {
  static bool open(void*) { return true; }
  static void nothing(void*) {}
  static bool write(void*, int, const int16_t*, int32_t) { return true; }
  static bool done(void*, int) { return true; }
  static void pause(void*, bool) {}
  static int64_t position(void*) { return 0; }
};
const WaveOutputOps kNoDevice = {NoDevice::open,  NoDevice::nothing,  NoDevice::write,   NoDevice::done,   NoDevice::nothing,
                                 NoDevice::pause, NoDevice::position, NoDevice::nothing, NoDevice::nothing};

void play_all(SoundOutput& o, int channels) {
  for (int k = 0; k < channels; ++k) {
    Sound s = sound_make_tone(200 + 37 * k, 5);
    if (k % 4 == 1) s = sound_to_stereo(s);
    if (k % 4 == 2) s = sound_to_8bit(s);
    if (k % 4 == 3) s = sound_resample(s, 11025);
    PlayRequest r;
    r.repeats = 0;
    r.volume = 0.1;
    r.balance = channels == 1 ? 0 : (k % 7) - 3;
    r.speed = channels == 1 ? 1 : 0.5 + 0.07 * k;
    sound_play(o, s, r);
  }
}

void BM_MixBuffers(benchmark::State& state) {
  auto o = std::make_unique<SoundOutput>();
  o->device = WaveOutput{&kNoDevice, nullptr};
  play_all(*o, int(state.range(0)));
  for (auto _ : state) {
    sound_refill(*o, false);  // every header is done: three buffers
    benchmark::DoNotOptimize(o->buffers[2][100]);
  }
  state.SetItemsProcessed(state.iterations() * kOutputBuffers * kOutputBufferFrames);
  state.counters["buffers"] = benchmark::Counter(double(state.iterations() * kOutputBuffers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixBuffers)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo
