// A device that keeps its time on a null device (the page's output on its virtual clock)
// gets the capture the null device alone gives, silences included, through capture_clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio.hpp"

namespace velmo {
namespace {

// Forwards everything to a null device, as the page's output does.
struct Wrapper {
  WaveOutput inner;
};
Wrapper& w(void* s) { return *static_cast<Wrapper*>(s); }
bool w_open(void* s) { return w(s).inner.ops->open(w(s).inner.self); }
void w_close(void* s) { w(s).inner.ops->close(w(s).inner.self); }
bool w_write(void* s, int slot, const int16_t* p, int32_t n) { return w(s).inner.ops->write(w(s).inner.self, slot, p, n); }
bool w_done(void* s, int slot) { return w(s).inner.ops->done(w(s).inner.self, slot); }
void w_reset(void* s) { w(s).inner.ops->reset(w(s).inner.self); }
void w_pause(void* s, bool on) { w(s).inner.ops->pause(w(s).inner.self, on); }
int64_t w_position(void* s) { return w(s).inner.ops->position(w(s).inner.self); }
void w_service(void* s) { w(s).inner.ops->service(w(s).inner.self); }
void w_destroy(void* s) {
  close_wave_output(w(s).inner);
  delete &w(s);
}
WaveOutput* w_clock(void* s) { return &w(s).inner; }

const WaveOutputOps kWith = {w_open, w_close, w_write, w_done, w_reset, w_pause, w_position, w_service, w_destroy, w_clock};
const WaveOutputOps kWithout = {w_open, w_close, w_write, w_done, w_reset, w_pause, w_position, w_service, w_destroy};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Ticks of silence, a sound started at tick 3, a pause, the run's end.
void play(WaveOutput out) {
  std::vector<int16_t> tone(2 * 3000);
  for (size_t k = 0; k < tone.size(); ++k) tone[k] = int16_t((k % 50) * 300 - 7000);
  for (int t = 0; t < 12; ++t) {
    if (t == 3) {
      out.ops->open(out.self);
      out.ops->write(out.self, 0, tone.data(), 3000);
    }
    if (t == 6) out.ops->pause(out.self, true);
    if (t == 8) out.ops->pause(out.self, false);
    out.ops->service(out.self);
    null_audio_listen(out);
  }
  null_audio_finish(out);
  EXPECT_FALSE(null_audio_capture_failed(out));
  close_wave_output(out);
}

TEST(NullAudioCapture, ReachedThroughTheClockOfAnotherDevice) {
  const std::string dir = ::testing::TempDir();
  const std::string alone = dir + "/velmo_capture_alone.wav", through = dir + "/velmo_capture_through.wav",
                    ignored = dir + "/velmo_capture_ignored.wav";
  play(open_null_audio(55, alone));
  play(WaveOutput{&kWith, new Wrapper{open_null_audio(55, through)}});
  play(WaveOutput{&kWithout, new Wrapper{open_null_audio(55, ignored)}});
  const std::string a = slurp(alone), b = slurp(through), c = slurp(ignored);
  // 12 ticks heard, the first one's service playing nothing yet: 12 blocks of 55 ms.
  EXPECT_EQ(a.size(), 44u + 4u * (12u * 55u * 22050u / 1000u));
  EXPECT_NE(a.find_first_not_of('\0', 44), std::string::npos);  // the tone is heard
  EXPECT_EQ(a, b);
  // Without capture_clock the listener is never told of a tick: only the header.
  EXPECT_EQ(c.size(), 44u);
  std::remove(alone.c_str());
  std::remove(through.c_str());
  std::remove(ignored.c_str());
}

}  // namespace
}  // namespace velmo
