// Real audio output through SDL: a looped tone plays for SECONDS (default 3) with the
// refill on a 55 ms wall-clock tick, as in a running program, while a short sound is
// started again every second. Reports the queue's underruns, the time from the first
// sound_play to the first buffer queued, and from each later sound_play to the buffer that
// holds its first frames. Exit 0 without underruns, 1 with, 77 when SDL has no device.
//
//   SDL_AUDIODRIVER=dummy sdl_audio_check 30      (or pulseaudio, pipewire, alsa)
//   sdl_audio_check 5 800     stalls the tick once for 800 ms: the check must see underruns
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "sound/mixer.hpp"

using namespace velmo;

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  const int stall_ms = argc > 2 ? std::atoi(argv[2]) : 0;
  SoundOutput o;
  o.device = open_sdl_audio();
  Sound tone = sound_make_tone(440, 0.5);
  Sound click = sound_make_tone(2000, 0.05);
  PlayRequest loop;
  loop.repeats = 0;
  loop.volume = 0.3;
  const int64_t start = now_ns();
  sound_play(o, tone, loop);
  if (!o.device_open) {
    std::printf("no audio device\n");
    return 77;
  }
  const int ticks = int(seconds * 1000 / 55);
  int64_t pending_play = -1, later_total = 0, later_count = 0, later_worst = 0;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int t = 1; t <= ticks; ++t) {
    next.tv_nsec += 55'000'000;
    if (next.tv_nsec >= 1'000'000'000) next.tv_nsec -= 1'000'000'000, ++next.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    if (t == ticks / 2 && stall_ms > 0) {
      next.tv_sec += stall_ms / 1000;
      next.tv_nsec += int64_t(stall_ms % 1000) * 1'000'000;
      if (next.tv_nsec >= 1'000'000'000) next.tv_nsec -= 1'000'000'000, ++next.tv_sec;
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    const int64_t before = o.buffers_written;
    sound_refill(o, false);
    if (pending_play >= 0 && o.buffers_written > before) {
      const int64_t d = now_ns() - pending_play;
      later_total += d;
      later_worst = d > later_worst ? d : later_worst;
      ++later_count;
      pending_play = -1;
    }
    if (t % 18 == 0 && pending_play < 0) {
      sound_play(o, click, PlayRequest{});
      pending_play = now_ns();
    }
  }
  const SdlAudioStats* stats = sdl_audio_stats(o.device);
  const int64_t underruns = o.underruns;
  const double first_ms = stats && stats->first_queue_ns >= 0 ? double(stats->first_queue_ns - start) / 1e6 : -1;
  std::printf("played %.1f s: %lld buffers, %lld underruns\n", seconds, (long long)o.buffers_written,
              (long long)underruns);
  std::printf("sound_play to first buffer queued: %.1f ms; later plays to their buffer: mean %.1f ms, worst %.1f ms "
              "(%lld plays); up to %.0f ms of queue ahead of them\n",
              first_ms, later_count ? double(later_total) / double(later_count) / 1e6 : 0.0, double(later_worst) / 1e6,
              (long long)later_count, 3 * 4096 * 1000.0 / 22050);
  sound_stop_all(o);
  close_wave_output(o.device);
  return underruns == 0 ? 0 : 1;
}
