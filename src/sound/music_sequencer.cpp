#include "sound/music_sequencer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/midi_file.hpp"

namespace velmo {
namespace {

// Released notes fade for this long after a pause before the synthesizer stops rendering.
constexpr int kReleaseFrames = kSynthRate / 2;

// The synthesizer's time per event grows with the notes it holds (FluidSynth looks through
// its voices for each), so a tune of many events at once would stall the frame loop. Events
// are handed over within a budget instead (docs/music.md): the budget fills with the
// frames rendered and an event costs from it; what does not fit waits for the next block,
// an event whose turn comes too late is left out, and so is the release of a note that
// is not sounding.
constexpr double kTickFrames = kSynthRate * 0.055;
constexpr double kCreditPerFrame = kMidiEventsPerTick / kTickFrames;
constexpr double kMaxCredit = 4.0 * kMidiEventsPerTick;
constexpr int64_t kLateFrames = kSynthRate / 2;

struct MidiSequencer {
  MidiSynth synth;
  SequencerClock clock;
  bool open = false;
  bool playing = false;
  bool end_notice = false;
  MidiPiece piece;
  int64_t length_ms = 0;
  // Without a synthesizer: the position when paused, or at `started` while playing.
  int64_t pos_ms = 0;
  int64_t started = 0;
  // With a synthesizer: the position in frames, and the next event to send.
  int64_t frame = 0;
  size_t next = 0;
  int release_left = 0;
  double credit = 0;  // what the synthesizer may still be handed (midi_event_cost units)
  uint16_t sounding[16][128] = {};  // notes started and not yet released, by channel and key
};

MidiSequencer& seq(void* self) { return *static_cast<MidiSequencer*>(self); }

void silence(MidiSequencer& s, bool reset) {
  if (reset) s.synth.ops->reset(s.synth.self);
  else s.synth.ops->notes_off(s.synth.self);
  std::memset(s.sounding, 0, sizeof s.sounding);
}

// Without a clock function time stands at 0, so a silent piece never advances.
int64_t now(const MidiSequencer& s) { return s.clock.now_ms ? s.clock.now_ms(s.clock.ctx) : 0; }

// The first frame at or after a time; a frame's time, in whole milliseconds.
int64_t frame_at_us(int64_t us) { return int64_t((__int128(us) * kSynthRate + 999999) / 1000000); }
// Adding 999 rounds up. At 22050 frames a second 1 ms is 22.05 frames and gives 23, which
// ms_of_frame rounds down to 1 again. The 128-bit product cannot overflow.
int64_t frame_at_ms(int64_t ms) { return int64_t((__int128(ms) * kSynthRate + 999) / 1000); }
int64_t ms_of_frame(int64_t frame) { return int64_t(__int128(frame) * 1000 / kSynthRate); }

int64_t length_frames(const MidiSequencer& s) { return frame_at_us(s.piece.length_us); }

void send(MidiSequencer& s, const MidiEvent& ev) {
  if (ev.status == 0xF0 || ev.status == 0xF7) {
    if (ev.sysex_size) s.synth.ops->sysex(s.synth.self, s.piece.sysex.data() + ev.sysex_at, ev.sysex_size);
  } else {
    s.synth.ops->message(s.synth.self, ev.status, ev.data1, ev.data2);
  }
}

// Whether the event whose turn has come at `frame` is left out: it comes too late, or it
// releases a note that is not sounding. Notes started and released are counted here.
bool left_out(MidiSequencer& s, const MidiEvent& ev, int64_t frame) {
  const uint8_t kind = ev.status & 0xF0;
  uint16_t* n = ev.status < 0xF0 ? &s.sounding[ev.status & 0x0F][ev.data1 & 0x7F] : nullptr;
  if (n != nullptr && (kind == 0x80 || (kind == 0x90 && ev.data2 == 0))) {
    if (*n == 0) return true;
    --*n;
    return false;
  }
  if (frame - frame_at_us(ev.us) > kLateFrames) return true;
  if (n != nullptr && kind == 0x90 && *n < 0xFFFF) ++*n;
  return false;
}

// Clock mode: brings a playing piece's position up to date, ending it at its length.
void catch_up(MidiSequencer& s) {
  if (s.synth || !s.open || !s.playing) return;
  const int64_t t = now(s);
  // A clock that ran backwards counts as no time passed. Short of the end nothing is stored, so
  // the elapsed time is not added twice.
  const int64_t pos = s.pos_ms + (t > s.started ? t - s.started : 0);
  if (pos >= s.length_ms) {
    s.pos_ms = s.length_ms;
    s.playing = false;
    s.end_notice = true;
  }
}

int64_t current_ms(MidiSequencer& s) {
  if (s.synth) return std::min(ms_of_frame(s.frame), s.length_ms);
  catch_up(s);
  if (!s.playing) return s.pos_ms;
  const int64_t t = now(s);
  return s.pos_ms + (t > s.started ? t - s.started : 0);
}

bool is_note(const MidiEvent& ev) {
  const uint8_t kind = ev.status & 0xF0;
  return kind == 0x80 || kind == 0x90 || kind == 0xA0;
}

// Synthesizer mode: the state of every channel at `frame` (programs, controllers, pitch
// bends, system-exclusive set-up), without the notes. At most kMidiRestoreBudget of the
// set-up is replayed: the latest, in its order (a reset wipes what came before it anyway).
void restore_state_at(MidiSequencer& s, int64_t frame) {
  silence(s, true);
  size_t k = 0;
  while (k < s.piece.events.size() && frame_at_us(s.piece.events[k].us) < frame) ++k;
  size_t from = k;
  for (int spent = 0; from > 0;) {
    const MidiEvent& ev = s.piece.events[from - 1];
    if (!is_note(ev)) {
      if (spent + midi_event_cost(ev) > kMidiRestoreBudget) break;
      spent += midi_event_cost(ev);
    }
    --from;
  }
  for (size_t i = from; i < k; ++i)
    if (!is_note(s.piece.events[i])) send(s, s.piece.events[i]);
  s.next = k;
  s.frame = frame;
  s.credit = 0;  // the frames of the next block earn what it may hand over
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // The size is checked before memory is taken for it. An empty file passes and is left to
  // midi_read.
  ok = ok && size >= 0 && size <= kMaxMidiFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

// ---- the operations ----

void op_close(void* self) {
  MidiSequencer& s = seq(self);
  if (s.open && s.synth) silence(s, true);
  s.open = s.playing = s.end_notice = false;
  s.piece = MidiPiece{};
  s.pos_ms = s.frame = 0;
  s.next = 0;
  s.release_left = 0;
}

bool op_open(void* self, const std::string& path, int64_t& length_ms) {
  MidiSequencer& s = seq(self);
  // The previous piece is closed first, so it is gone even when the new one fails to open.
  op_close(self);
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes) || !midi_read(bytes.data(), bytes.size(), s.piece)) {
    s.piece = MidiPiece{};
    return false;
  }
  s.open = true;
  s.length_ms = midi_ms(s.piece.length_us);
  if (s.synth) restore_state_at(s, 0);
  length_ms = s.length_ms;
  return true;
}

bool op_play(void* self) {
  MidiSequencer& s = seq(self);
  if (!s.open) return false;
  // Returning early keeps `started`; setting it again would lose the time played so far.
  if (s.playing) return true;
  if (!s.synth) s.started = now(s);
  s.playing = true;
  s.release_left = 0;
  return true;
}

void op_pause(void* self) {
  MidiSequencer& s = seq(self);
  if (!s.open || !s.playing) return;
  if (s.synth) {
    silence(s, false);
    s.release_left = kReleaseFrames;
  } else {
    s.pos_ms = current_ms(s);
  }
  s.playing = false;
}

void op_seek(void* self, int64_t ms) {
  MidiSequencer& s = seq(self);
  if (!s.open) return;
  // A seek leaves the piece paused; the caller has to play it again.
  op_pause(self);
  ms = std::clamp<int64_t>(ms, 0, s.length_ms);
  if (s.synth) {
    restore_state_at(s, std::min(frame_at_ms(ms), length_frames(s)));
    s.release_left = 0;
  } else {
    s.pos_ms = ms;
  }
}

bool op_position(void* self, int64_t& ms) {
  MidiSequencer& s = seq(self);
  if (!s.open) return false;
  ms = current_ms(s);
  return true;
}

bool op_take_end(void* self) {
  MidiSequencer& s = seq(self);
  // In clock mode this call finds the end, so polling for the notice is enough.
  catch_up(s);
  const bool ended = s.end_notice;
  s.end_notice = false;
  return ended;
}

void op_render(void* self, int16_t* stereo, int frames) {
  MidiSequencer& s = seq(self);
  if (!s.synth || frames <= 0) return;
  int done = 0;
  s.credit = std::min(kMaxCredit, s.credit + frames * kCreditPerFrame);
  while (done < frames) {
    if (!s.open || !s.playing) {
      // Released notes fade out, then the synthesizer rests.
      const int n = std::min(s.release_left, frames - done);
      if (n > 0) s.synth.ops->mix(s.synth.self, stereo + 2 * done, n);
      s.release_left -= n;
      return;
    }
    bool held = false;  // events are due but the budget is spent
    while (s.next < s.piece.events.size() && frame_at_us(s.piece.events[s.next].us) <= s.frame) {
      const MidiEvent& ev = s.piece.events[s.next];
      if (s.credit < midi_event_cost(ev)) {
        held = true;
        break;
      }
      ++s.next;
      if (left_out(s, ev, s.frame)) continue;
      s.credit -= midi_event_cost(ev);
      send(s, ev);
    }
    const int64_t end = length_frames(s);
    if (s.frame >= end) {
      s.playing = false;
      s.end_notice = true;
      silence(s, false);
      s.release_left = kReleaseFrames;
      continue;
    }
    int64_t until = end;
    if (!held && s.next < s.piece.events.size()) until = std::min(until, frame_at_us(s.piece.events[s.next].us));
    const int n = int(std::min<int64_t>(until - s.frame, frames - done));
    s.synth.ops->mix(s.synth.self, stereo + 2 * done, n);
    s.frame += n;
    done += n;
  }
}

void op_destroy(void* self) {
  MidiSequencer* s = static_cast<MidiSequencer*>(self);
  if (s->synth) s->synth.ops->destroy(s->synth.self);
  delete s;
}

constexpr SequencerOps kOps = {op_open, op_play, op_pause, op_seek, op_position, op_take_end, op_close, op_render,
                               op_destroy};
constexpr SequencerOps kClockOps = {op_open, op_play, op_pause, op_seek, op_position, op_take_end, op_close, nullptr,
                                    op_destroy};

}  // namespace

Sequencer make_midi_sequencer(MidiSynth synth, SequencerClock clock) {
  auto* s = new MidiSequencer;
  s->synth = synth;
  s->clock = clock;
  return {s, synth ? &kOps : &kClockOps};
}

}  // namespace velmo
