// The music player: one piece at a time through the MIDI sequencer, which opens a
// temporary copy of the piece. Polled once per tick; nothing runs on other threads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sequencer.hpp"
#include "sound/music_type.hpp"

namespace velmo {

struct Engine;
struct DisplayState;

inline constexpr int32_t kMusicNoLength = 86400000;  // ms; also the longest piece
inline constexpr int32_t kMusicEndTicks = 72;        // ticks a position may stand at the end
inline constexpr int32_t kMusicRetryTicks = 90;      // ticks plays are refused after a failure
inline constexpr int32_t kMusicEndSlackMs = 20;

struct MusicPlayer {
  Sequencer sequencer;   // made by the first play; kept until exit
  bool open = false;     // a piece is open in the sequencer
  bool paused = false;   // stopped by music_pause, or not yet started
  bool repeat = false;   // music_loop: start again at the end
  int32_t length = kMusicNoLength;  // ms
  int32_t position = 0;             // ms, last known
  int32_t end_countdown = kMusicEndTicks;
  int32_t retry = -1;    // plays are refused while it is 0 or above
  bool end_notified = false;
  std::string temp_file;  // the piece's temporary copy, while one is open
  // Makes the sequencer at the first play; null: the platform's (see music.cpp). A
  // sequencer that cannot be made counts as a device that does not open.
  bool (*make_sequencer)(Engine& e, Sequencer& out) = nullptr;
  bool warned = false;   // the synthesizer's failure was reported once
  std::vector<int16_t> scratch;  // sound rendered while there is no output to take it
};

// Commands and functions of the music elements.
void music_play(Engine& e, const Music& piece, bool loop);
void music_stop(Engine& e);
void music_toggle_pause(Engine& e);
void music_set_pause(Engine& e, bool paused);
// Seeks to `ms` (clamped to the piece), or remembers it for the next piece.
void music_seek(Engine& e, int32_t ms);

// Once per tick, after the sound refill.
void music_tick(Engine& e);
// Joins the music and CD services to the window's tick.
void music_attach(Engine& e, DisplayState& d);

// Adds the music of the next `frames` frames (22050 Hz, 16-bit stereo, interleaved) to
// `stereo`, saturating; the mixer calls it for every buffer it fills, after the sounds.
void music_add(Engine& e, int16_t* stereo, int frames);
// True while the music needs the audio output to run (a piece plays through a
// synthesizer, or its released notes still fade).
bool music_wants_output(const Engine& e);

// The end of the run: stops the piece and removes its temporary file.
void music_cleanup(Engine& e);
// For the fatal exits that cannot stop anything: only removes the temporary file.
void music_remove_temp_file(Engine& e);

// The folder of temporary files: $TMPDIR, else /tmp.
std::string temp_folder();

}  // namespace velmo
