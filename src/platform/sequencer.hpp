// The MIDI sequencer that music plays through, and the synthesizer it may drive.
//
// The sequencer plays one Standard MIDI File at a time, opened by its path. Times are
// milliseconds from the start of the piece. Everything runs on the main thread: a
// sequencer with a synthesizer makes its sound when the audio output asks for it
// (`render`), and its clock is the sound it has made; one without keeps time by a clock
// it is given (headless runs: the virtual time of the ticks).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo {

// Audio of the synthesizer: 22050 frames a second, 16-bit stereo, interleaved.
inline constexpr int kSynthRate = 22050;

// A General MIDI synthesizer, fed with messages as they fall due.
struct MidiSynthOps {
  // A channel message: status 0x80..0xEF with its one or two data bytes.
  void (*message)(void* self, uint8_t status, uint8_t data1, uint8_t data2);
  // A system-exclusive message, F0 first; the closing F7 may be missing.
  void (*sysex)(void* self, const uint8_t* bytes, size_t size);
  // Releases every sounding note (they fade as released notes do).
  void (*notes_off)(void* self);
  // Silences everything at once and puts programs and controllers back to their defaults.
  void (*reset)(void* self);
  // Adds `frames` frames of its sound to `stereo`, saturating at +-32767.
  void (*mix)(void* self, int16_t* stereo, int frames);
  void (*destroy)(void* self);
};

// Adds `n` frames of a synthesizer's float output (-1..1 a side) to `stereo`, saturating at
// +-32767: the one conversion every synthesizer backend makes.
inline void mix_float_frames(int16_t* stereo, const float* left, const float* right, int n) {
  auto add = [](int16_t& into, float v) {
    const float c = v < -1.f ? -1.f : v > 1.f ? 1.f : v;
    const int32_t sum = into + int32_t(std::lrint(c * 32767.f));
    into = int16_t(sum > 32767 ? 32767 : sum < -32767 ? -32767 : sum);
  };
  for (int k = 0; k < n; ++k) {
    add(stereo[2 * k], left[k]);
    add(stereo[2 * k + 1], right[k]);
  }
}

struct MidiSynth {
  void* self = nullptr;
  const MidiSynthOps* ops = nullptr;
  explicit operator bool() const { return ops != nullptr; }
};

struct SequencerOps {
  // Opens the file at `path`; false when it cannot be read or is not a MIDI file the
  // sequencer can play. On success the piece stands paused at 0 and `length_ms` is its
  // length from its own tempo map.
  bool (*open)(void* self, const std::string& path, int64_t& length_ms);
  // Plays from the current position. When the piece reaches its end the end notice is
  // given once (take_end) and it stands paused at the end.
  bool (*play)(void* self);
  // Stops where it is; sounding notes are released.
  void (*pause)(void* self);
  // Moves to `ms` (clamped to the piece) and stands paused there.
  void (*seek)(void* self, int64_t ms);
  // The current position; false when no piece is open.
  bool (*position)(void* self, int64_t& ms);
  // True once for every play that reached the end of the piece.
  bool (*take_end)(void* self);
  // Closes the piece (and its file).
  void (*close)(void* self);
  // Adds the sequencer's sound for the next `frames` frames to `stereo` and moves its
  // clock on by as much. Null for a sequencer without a synthesizer.
  void (*render)(void* self, int16_t* stereo, int frames);
  void (*destroy)(void* self);
};

struct Sequencer {
  void* self = nullptr;
  const SequencerOps* ops = nullptr;
  explicit operator bool() const { return ops != nullptr; }
};

// The clock of a sequencer without a synthesizer: milliseconds that only go forward.
struct SequencerClock {
  int64_t (*now_ms)(void* ctx) = nullptr;
  void* ctx = nullptr;
};

}  // namespace velmo
