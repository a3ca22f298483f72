/*
 * Turns MIDI messages into 16-bit stereo samples through FluidSynth, which is loaded at run time
 * instead of being linked. Opening a synth loads the library, checks the soundfont, builds the
 * settings and the synth, and hands out an opaque pointer with a table of operations. From then on
 * the caller works through that table until the destroy operation frees everything. The table of
 * library functions is shared by all synths and stays loaded, while each synth has its own
 * settings and buffers. All calls must come from one thread, because the library's own locking is
 * switched off.
 */
#include "platform/fluidsynth/fluid_synth.hpp"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace velmo {
namespace {

// The library's entry points, looked up once.
struct Fluid {
  // The types come from the library's header through decltype, which does not evaluate its
  // operand, so no slot creates a link-time dependency.
  decltype(&new_fluid_settings) new_settings;
  decltype(&delete_fluid_settings) delete_settings;
  decltype(&fluid_settings_setnum) setnum;
  decltype(&fluid_settings_setint) setint;
  decltype(&new_fluid_synth) new_synth;
  decltype(&delete_fluid_synth) delete_synth;
  decltype(&fluid_synth_sfload) sfload;
  decltype(&fluid_synth_noteon) noteon;
  decltype(&fluid_synth_noteoff) noteoff;
  decltype(&fluid_synth_key_pressure) key_pressure;
  decltype(&fluid_synth_cc) cc;
  decltype(&fluid_synth_program_change) program_change;
  decltype(&fluid_synth_channel_pressure) channel_pressure;
  decltype(&fluid_synth_pitch_bend) pitch_bend;
  decltype(&fluid_synth_sysex) sysex;
  decltype(&fluid_synth_all_notes_off) all_notes_off;
  decltype(&fluid_synth_all_sounds_off) all_sounds_off;
  decltype(&fluid_synth_system_reset) system_reset;
  decltype(&fluid_synth_write_float) write_float;
  decltype(&fluid_set_log_function) set_log_function;
};

const Fluid* load_library(std::string& error) {
  static Fluid f;
  // A failure is remembered too: later calls do not search again but report the same error.
  static int state = 0;  // 0 not tried, 1 loaded, -1 failed
  if (state == 0) {
    void* lib = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libfluidsynth.so", RTLD_NOW | RTLD_LOCAL);
    bool ok = lib != nullptr;
    // One missing function fails the whole load, since ok never returns to true. The test of ok
    // also keeps a null handle away from dlsym, which glibc would take as a search through the
    // whole process.
    auto get = [&](auto& slot, const char* name) {
      void* p = ok ? dlsym(lib, name) : nullptr;
      ok = ok && p;
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
    };
    get(f.new_settings, "new_fluid_settings");
    get(f.delete_settings, "delete_fluid_settings");
    get(f.setnum, "fluid_settings_setnum");
    get(f.setint, "fluid_settings_setint");
    get(f.new_synth, "new_fluid_synth");
    get(f.delete_synth, "delete_fluid_synth");
    get(f.sfload, "fluid_synth_sfload");
    get(f.noteon, "fluid_synth_noteon");
    get(f.noteoff, "fluid_synth_noteoff");
    get(f.key_pressure, "fluid_synth_key_pressure");
    get(f.cc, "fluid_synth_cc");
    get(f.program_change, "fluid_synth_program_change");
    get(f.channel_pressure, "fluid_synth_channel_pressure");
    get(f.pitch_bend, "fluid_synth_pitch_bend");
    get(f.sysex, "fluid_synth_sysex");
    get(f.all_notes_off, "fluid_synth_all_notes_off");
    get(f.all_sounds_off, "fluid_synth_all_sounds_off");
    get(f.system_reset, "fluid_synth_system_reset");
    get(f.write_float, "fluid_synth_write_float");
    get(f.set_log_function, "fluid_set_log_function");
    state = ok ? 1 : -1;
    if (ok) {
      // Soundfont loading would spread over a pool of OpenMP threads that then spin idle;
      // the engine keeps to its one thread, which also loads faster here.
      if (auto threads = reinterpret_cast<void (*)(int)>(dlsym(lib, "omp_set_num_threads"))) threads(1);
      // The library's own messages would go to the console; failures are reported here.
      for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) f.set_log_function(level, nullptr, nullptr);
    }
  }
  if (state < 0) {
    error = "the FluidSynth library (libfluidsynth.so.3) cannot be loaded";
    return nullptr;
  }
  return &f;
}

// Owns settings and synth; f points to the shared static table and is not freed.
struct Synth {
  const Fluid* f;
  fluid_settings_t* settings;
  fluid_synth_t* synth;
  std::vector<float> left, right;
};

Synth& of(void* self) { return *static_cast<Synth*>(self); }

// The low four bits of status are the channel, the high four the kind: 0x93 is a note-on for
// channel 3. Statuses from 0xF0 up are ignored here.
void op_message(void* self, uint8_t status, uint8_t d1, uint8_t d2) {
  Synth& s = of(self);
  const int ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: s.f->noteoff(s.synth, ch, d1); break;
    case 0x90: s.f->noteon(s.synth, ch, d1, d2); break;  // velocity 0 is a note-off
    case 0xA0: s.f->key_pressure(s.synth, ch, d1, d2); break;
    case 0xB0: s.f->cc(s.synth, ch, d1, d2); break;
    case 0xC0: s.f->program_change(s.synth, ch, d1); break;
    case 0xD0: s.f->channel_pressure(s.synth, ch, d1); break;
    // Two 7-bit halves, low one first: d1 = 0 and d2 = 64 give 8192, the centre position.
    case 0xE0: s.f->pitch_bend(s.synth, ch, d1 | d2 << 7); break;
    default: break;
  }
}

void op_sysex(void* self, const uint8_t* bytes, size_t size) {
  Synth& s = of(self);
  // The library wants the message without its F0 and F7 framing.
  if (size > 0 && bytes[0] == 0xF0) ++bytes, --size;
  // Size is tested again because a lone F0 leaves nothing to read.
  if (size > 0 && bytes[size - 1] == 0xF7) --size;
  if (size > 0 && size < (1u << 20))
    s.f->sysex(s.synth, reinterpret_cast<const char*>(bytes), int(size), nullptr, nullptr, nullptr, 0);
}

// Channel -1 means all channels; the notes still sound through their release.
void op_notes_off(void* self) { of(self).f->all_notes_off(of(self).synth, -1); }
// Voices are cut without their release, then programs and controllers go back to their
// defaults.
void op_reset(void* self) {
  of(self).f->all_sounds_off(of(self).synth, -1);
  of(self).f->system_reset(of(self).synth);
}

void op_mix(void* self, int16_t* stereo, int frames) {
  Synth& s = of(self);
  constexpr int kChunk = 1024;
  s.left.resize(kChunk);
  s.right.resize(kChunk);
  // Renders in pieces that fit the scratch buffers: 2500 frames become 1024, 1024 and 452. The
  // output needs room for two samples per frame.
  while (frames > 0) {
    const int n = frames < kChunk ? frames : kChunk;
    s.f->write_float(s.synth, n, s.left.data(), 0, 1, s.right.data(), 0, 1);
    mix_float_frames(stereo, s.left.data(), s.right.data(), n);
    stereo += 2 * n;
    frames -= n;
  }
}

// The synth goes before the settings it was created from.
void op_destroy(void* self) {
  Synth* s = static_cast<Synth*>(self);
  s->f->delete_synth(s->synth);
  s->f->delete_settings(s->settings);
  delete s;
}

// The order must match the fields of MidiSynthOps; some entries share a signature, so the compiler
// would not notice a swap.
constexpr MidiSynthOps kOps = {op_message, op_sysex, op_notes_off, op_reset, op_mix, op_destroy};

}  // namespace

// On failure out is left untouched and error says why.
bool open_fluid_synth(const std::string& soundfont_path, MidiSynth& out, std::string& error) {
  const Fluid* f = load_library(error);
  if (!f) return false;
  if (::access(soundfont_path.c_str(), R_OK) != 0) {
    error = "the soundfont " + soundfont_path + " cannot be read (setting SoundFont in velmo.ini)";
    return false;
  }
  fluid_settings_t* settings = f->new_settings();
  if (!settings) {
    error = "FluidSynth cannot start";
    return false;
  }
  // Settings must be in place before new_synth, which reads them as it creates the synth.
  f->setnum(settings, "synth.sample-rate", double(kSynthRate));
  f->setnum(settings, "synth.gain", 0.5);
  f->setint(settings, "synth.cpu-cores", 1);       // no worker threads
  f->setint(settings, "synth.threadsafe-api", 0);  // called from the main thread only
  f->setint(settings, "synth.lock-memory", 0);
  fluid_synth_t* synth = f->new_synth(settings);
  // The final 1 makes the channels take their presets from the newly loaded font.
  if (!synth || f->sfload(synth, soundfont_path.c_str(), 1) == FLUID_FAILED) {
    if (synth) f->delete_synth(synth);
    f->delete_settings(settings);
    error = "the soundfont " + soundfont_path + " cannot be loaded";
    return false;
  }
  out = MidiSynth{new Synth{f, settings, synth, {}, {}}, &kOps};
  return true;
}

}  // namespace velmo
