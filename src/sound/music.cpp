// The music player's state machine. The sequencer opens pieces by file name, so each
// piece is written to a temporary file ("VEL" prefix) for as long as it is open.
#include "sound/music.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/frame_loop.hpp"
#include "platform/fluidsynth/fluid_synth.hpp"
#include "runtime/engine.hpp"
#include "sound/mixer.hpp"
#include "sound/music_sequencer.hpp"

namespace velmo {
namespace {

constexpr const char* kDefaultSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

MusicPlayer& player(Engine& e) { return e.music_player; }

// Headless runs without a capture keep time by the ticks: the virtual clock.
int64_t tick_clock(void* ctx) {
  const Engine& e = *static_cast<const Engine*>(ctx);
  // Without a display there are no ticks to count, so time stands at 0.
  return e.display ? e.display->frame.ticks * e.display->frame.timer_ms : 0;
}

bool make_platform_sequencer(Engine& e, Sequencer& out) {
  MusicPlayer& m = player(e);
  // With neither a listener nor a capture file no synthesizer is needed: the sequencer gets an
  // empty one and follows the ticks.
  if (e.rt.options.headless && e.rt.options.audio_out.empty()) {
    out = make_midi_sequencer(MidiSynth{}, SequencerClock{tick_clock, &e});
    return true;
  }
  const std::string font = e.rt.settings.get("SoundFont").value_or(kDefaultSoundFont);
  MidiSynth synth;
  std::string error;
  if (!open_fluid_synth(font, synth, error)) {
    // Each new attempt to play comes through here again, so the message is printed only once.
    if (!m.warned) std::fprintf(stderr, "velmo: music is silent: %s\n", error.c_str());
    m.warned = true;
    return false;
  }
  out = make_midi_sequencer(synth, SequencerClock{});
  return true;
}

bool have_sequencer(Engine& e) {
  MusicPlayer& m = player(e);
  // The sequencer is built at the first piece and kept until music_cleanup; after a failure the
  // next piece tries again. A make_sequencer set on the player takes the place of the platform's.
  if (m.sequencer) return true;
  auto make = m.make_sequencer ? m.make_sequencer : make_platform_sequencer;
  return make(e, m.sequencer) && m.sequencer;
}

// A signal that ends the process (Ctrl+C, a closed terminal, kill) takes the temporary
// file with it: the handler removes it and lets the signal do what it did before.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A plain array and a flag, because a signal handler must not touch a std::string that the program
// may be changing.
char g_signal_path[4096];
volatile sig_atomic_t g_signal_path_set = 0;
struct sigaction g_previous[std::size(kEndingSignals)];

void on_ending_signal(int sig) {
  if (g_signal_path_set) ::unlink(g_signal_path);
  for (size_t k = 0; k < std::size(kEndingSignals); ++k)
    if (kEndingSignals[k] == sig) sigaction(sig, &g_previous[k], nullptr);
  // The signal is blocked while its handler runs, so the raised one is delivered on return, to the
  // action just restored.
  raise(sig);
}

void watch_for_signals(const std::string& path) {
  static bool installed = false;
  // Installed only once: a second time would store this handler as the previous action, and the
  // signal would come back here instead of ending the process.
  if (!installed) {
    installed = true;
    struct sigaction sa = {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < std::size(kEndingSignals); ++k) sigaction(kEndingSignals[k], &sa, &g_previous[k]);
  }
  // The flag is down while the path is copied, so a signal in between cannot unlink a half-written
  // name. A path too long for the array leaves it down.
  g_signal_path_set = 0;
  if (path.size() >= sizeof g_signal_path) return;
  std::memcpy(g_signal_path, path.c_str(), path.size() + 1);
  g_signal_path_set = 1;
}

void remove_temp_file(MusicPlayer& m) {
  g_signal_path_set = 0;
  if (!m.temp_file.empty()) ::unlink(m.temp_file.c_str());
  m.temp_file.clear();
}

// A new temporary file holding `bytes`; false (and no file) when it cannot be written
// completely.
bool write_temp_file(MusicPlayer& m, const uint8_t* bytes, int32_t size) {
  std::string path = temp_folder() + "/VELXXXXXX.tmp";
  // mkstemps replaces the X's in place, hence the writable buffer; 4 is the length of ".tmp".
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return false;
  // Recorded before the first byte is written, so a failed write or an ending signal also removes
  // a partial file.
  m.temp_file = path;
  watch_for_signals(path);
  bool ok = true;
  for (int64_t done = 0; ok && done < size;) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, bytes + done, size_t(size - done));
    ok = n > 0;
    if (ok) done += n;
  }
  // The file is closed even after a failed write, and an error from close counts as a failure too.
  ok = ::close(fd) == 0 && ok;
  if (!ok) remove_temp_file(m);
  return ok;
}

// The audio output keeps running while a piece plays through the synthesizer.
void sync_output(Engine& e) {
  // Recomputed from the player's state, so it has to run after each change of `open` or `paused`.
  if (e.sound_output) e.sound_output->music.active = music_wants_output(e);
}

// A piece that plays through the synthesizer while the output cannot run (no device)
// still keeps time: the tick's frames are rendered and dropped.
void render_without_output(Engine& e) {
  MusicPlayer& m = player(e);
  if (!m.open || m.paused || !m.sequencer.ops->render || (e.sound_output && e.sound_output->device_open)) return;
  const int ms = e.display ? e.display->frame.timer_ms : kDefaultTickMs;
  // Two samples for each frame of one tick, cleared before the synthesizer renders into them.
  m.scratch.assign(size_t(2) * size_t(int64_t(ms) * kSynthRate / 1000), 0);
  m.sequencer.ops->render(m.sequencer.self, m.scratch.data(), int(m.scratch.size() / 2));
}

// The lower limit is 1 because music_seek clamps to 0..length - 1, which needs an upper end of at
// least 0.
int32_t clamp_length(int64_t ms) { return ms <= 0 ? 1 : ms > kMusicNoLength ? kMusicNoLength : int32_t(ms); }

// Stop: closes the piece; `music_stop` also clears the pause.
void stop_piece(Engine& e) {
  MusicPlayer& m = player(e);
  const bool was_open = m.open;
  m.open = false;
  m.retry = -1;
  // The position is reset only if a piece was open. One set by music_seek beforehand survives, and
  // music_play starts the next piece there.
  if (was_open) {
    m.sequencer.ops->pause(m.sequencer.self);
    m.sequencer.ops->close(m.sequencer.self);
    m.length = kMusicNoLength;
    m.position = 0;
  }
  m.end_notified = false;
  // The file goes only after the sequencer has closed it.
  remove_temp_file(m);
  sync_output(e);
}

void end_of_piece(Engine& e) {
  MusicPlayer& m = player(e);
  m.end_countdown = kMusicEndTicks;
  m.retry = -1;
  if (!m.open) return;
  if (!m.repeat) {
    stop_piece(e);
    return;
  }
  // Marked paused without telling the sequencer, so that music_seek takes its plain branch and the
  // toggle then starts the piece again from 0.
  m.paused = true;
  music_seek(e, 0);
  music_toggle_pause(e);
}

}  // namespace

std::string temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  std::string d = dir && *dir ? dir : "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

void music_play(Engine& e, const Music& piece, bool loop) {
  MusicPlayer& m = player(e);
  // After a failure, requests are ignored until music_tick has counted the wait down.
  if (m.retry >= 0) return;
  stop_piece(e);
  int64_t length = 0;
  // The order matters: nothing is written for an unplayable piece, and the sequencer opens the
  // file by name, so it must exist first.
  bool ok = piece->playable && write_temp_file(m, piece->data, piece->size) && have_sequencer(e);
  ok = ok && m.sequencer.ops->open(m.sequencer.self, m.temp_file, length);
  if (!ok) {
    remove_temp_file(m);
    m.retry = kMusicRetryTicks;
    return;
  }
  m.open = true;
  m.length = clamp_length(length);
  m.repeat = loop;
  m.end_countdown = kMusicEndTicks;
  const bool was_paused = m.paused;
  // The piece begins paused so that the seek comes before any sound; it is started only if the
  // player was not paused before.
  m.paused = true;
  if (m.position > 0) music_seek(e, m.position);
  if (!was_paused) music_toggle_pause(e);
  sync_output(e);
}

void music_stop(Engine& e) {
  stop_piece(e);
  player(e).paused = false;
}

void music_toggle_pause(Engine& e) {
  MusicPlayer& m = player(e);
  m.paused = !m.paused;
  m.end_countdown = kMusicEndTicks;
  // With no piece open only the flag changes, and the next music_play respects it.
  if (!m.open) return;
  m.retry = -1;
  if (m.paused) {
    m.sequencer.ops->pause(m.sequencer.self);
  } else if (!m.sequencer.ops->play(m.sequencer.self)) {
    // If the sequencer cannot start, the piece stays paused and music_tick toggles it again when
    // `retry` reaches 0.
    m.paused = true;
    m.retry = kMusicRetryTicks;
  }
  sync_output(e);
}

void music_set_pause(Engine& e, bool paused) {
  if (player(e).paused != paused) music_toggle_pause(e);
}

void music_seek(Engine& e, int32_t ms) {
  MusicPlayer& m = player(e);
  ms = std::clamp(ms, 0, m.length - 1);
  m.position = ms;
  m.end_countdown = kMusicEndTicks;
  if (!m.open) return;
  if (m.paused) {
    m.sequencer.ops->seek(m.sequencer.self, ms);
  } else {
    // A playing piece is paused around the seek and then started again from the new place.
    music_toggle_pause(e);
    m.sequencer.ops->seek(m.sequencer.self, ms);
    music_toggle_pause(e);
  }
}

void music_tick(Engine& e) {
  MusicPlayer& m = player(e);
  render_without_output(e);
  if (m.retry >= 0) --m.retry;  // stays at -1 once it is there
  // The sequencer's end notice: one still unhandled is handled at once.
  if (m.open && m.sequencer.ops->take_end(m.sequencer.self)) {
    if (m.end_notified) end_of_piece(e);
    m.end_notified = true;
  }
  if (m.end_notified) {
    m.end_notified = false;
    end_of_piece(e);
  }
  if (m.open) {
    int64_t at = m.position;
    m.sequencer.ops->position(m.sequencer.self, at);
    const int32_t p = int32_t(std::clamp<int64_t>(at, 0, m.length));
    // A second way to notice the end, besides the sequencer's notice: a playing piece whose
    // position stands still close to its length runs the countdown, and movement or a pause starts
    // it afresh.
    if (m.paused || p < m.length - kMusicEndSlackMs || p != m.position) {
      m.position = p;
      m.end_countdown = kMusicEndTicks;
    } else if (--m.end_countdown < 0) {
      end_of_piece(e);
    }
  }
  if (m.retry == 0 && m.paused) music_toggle_pause(e);
  sync_output(e);
}

void music_attach(Engine& e, DisplayState& d) {
  if (e.sound_output) {
    // The engine's address is kept here and in the tick hook, so the engine must outlive both.
    e.sound_output->music.ctx = &e;
    e.sound_output->music.add_music = [](void* ctx, int16_t* frames, int32_t count) {
      music_add(*static_cast<Engine*>(ctx), frames, count);
    };
  }
  set_tick_hook(d.frame, TickSlot::music, TickHook{[](void* ctx) {
                                                     Engine& en = *static_cast<Engine*>(ctx);
                                                     music_tick(en);
                                                     cd_tick(en);
                                                   },
                                                   &e});
}

void music_add(Engine& e, int16_t* stereo, int frames) {
  MusicPlayer& m = player(e);
  // Neither `open` nor `paused` is tested here; what to render in those states is left to the
  // sequencer.
  if (m.sequencer && m.sequencer.ops->render) m.sequencer.ops->render(m.sequencer.self, stereo, frames);
}

bool music_wants_output(const Engine& e) {
  const MusicPlayer& m = e.music_player;
  // A sequencer without `render` does not go through the mixer, so it never holds the output open.
  return m.sequencer && m.sequencer.ops->render && m.open && !m.paused;
}

void music_cleanup(Engine& e) {
  MusicPlayer& m = player(e);
  // The piece is closed through the sequencer, so this must come before destroy. The empty
  // Sequencer then makes a second cleanup skip destroy and lets a later piece build a new one.
  music_stop(e);
  if (m.sequencer) m.sequencer.ops->destroy(m.sequencer.self);
  m.sequencer = Sequencer{};
}

void music_remove_temp_file(Engine& e) { remove_temp_file(player(e)); }

}  // namespace velmo
