// MIDI music in the web build: FluidSynth compiled to WebAssembly (the npm package
// js-synthesizer, served with the page in music/) with the same General MIDI soundfont as
// the desktop's (timgm6mb). Both are fetched when music first plays; the engine waits for
// them (velmo_web_music_open is asynchronous). The synthesizer renders into the mixer's
// stream on the main thread, as the desktop's does.
#include <cmath>
#include <vector>

#include "platform/fluidsynth/fluid_synth.hpp"

extern "C" {
// Loads the synthesizer and the soundfont (once) and makes a synthesizer at `rate`:
// its number, 0 when the page has none.
int velmo_web_music_open(int rate);
void velmo_web_music_message(int synth, int status, int data1, int data2);
void velmo_web_music_sysex(int synth, const uint8_t* bytes, int size);
void velmo_web_music_notes_off(int synth);
void velmo_web_music_reset(int synth);
void velmo_web_music_render(int synth, float* left, float* right, int frames);
void velmo_web_music_close(int synth);
}

namespace velmo {
namespace {

struct WebSynth {
  int id = 0;
  std::vector<float> left, right;
};

WebSynth& of(void* self) { return *static_cast<WebSynth*>(self); }

void op_message(void* self, uint8_t status, uint8_t d1, uint8_t d2) { velmo_web_music_message(of(self).id, status, d1, d2); }
void op_sysex(void* self, const uint8_t* bytes, size_t size) {
  // The synthesizer wants the message without its F0 and F7 framing.
  if (size > 0 && bytes[0] == 0xF0) ++bytes, --size;
  if (size > 0 && bytes[size - 1] == 0xF7) --size;
  if (size > 0 && size < (1u << 20)) velmo_web_music_sysex(of(self).id, bytes, int(size));
}
void op_notes_off(void* self) { velmo_web_music_notes_off(of(self).id); }
void op_reset(void* self) { velmo_web_music_reset(of(self).id); }

void op_mix(void* self, int16_t* stereo, int frames) {
  WebSynth& s = of(self);
  constexpr int kChunk = 1024;
  s.left.resize(kChunk);
  s.right.resize(kChunk);
  while (frames > 0) {
    const int n = frames < kChunk ? frames : kChunk;
    velmo_web_music_render(s.id, s.left.data(), s.right.data(), n);
    mix_float_frames(stereo, s.left.data(), s.right.data(), n);
    stereo += 2 * n;
    frames -= n;
  }
}

void op_destroy(void* self) {
  velmo_web_music_close(of(self).id);
  delete &of(self);
}

constexpr MidiSynthOps kOps = {op_message, op_sysex, op_notes_off, op_reset, op_mix, op_destroy};

}  // namespace

// The page's soundfont is the one of the page; the desktop's path does not apply.
bool open_fluid_synth(const std::string&, MidiSynth& out, std::string& error) {
  const int id = velmo_web_music_open(kSynthRate);
  if (!id) {
    error = "the page has no synthesizer (music/ beside the page)";
    return false;
  }
  out = MidiSynth{new WebSynth{id, {}, {}}, &kOps};
  return true;
}

}  // namespace velmo
