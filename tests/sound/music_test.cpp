// The music player's state machine against a scripted sequencer, and the engine's
// sequencer against a clock and a recording synthesizer.
#include "sound/music.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/engine.hpp"
#include "platform/fluidsynth/fluid_synth.hpp"
#include "sound/music_sequencer.hpp"

namespace velmo {
namespace {

// A sequencer whose answers the test sets.
struct Script {
  bool open_ok = true, play_ok = true;
  int64_t length = 2000;
  int64_t pos = 0;
  bool playing = false, end = false;
  std::string opened;  // the path it was given
  bool file_there_at_open = false;
  int opens = 0, plays = 0, pauses = 0, seeks = 0, closes = 0;
};
// Each scripted operation gets its Script back from the untyped self pointer, so a Sequencer built
// on kScripted must carry a Script as its self.
Script& sc(void* self) { return *static_cast<Script*>(self); }
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
// The entries fill SequencerOps by position, so their order has to follow that struct. The last
// one does nothing because the Script is a member of the fixture and not the sequencer's to free.
constexpr SequencerOps kScripted = {
    [](void* s, const std::string& path, int64_t& length) {
      sc(s).opened = path;
      // Sampled inside the call: the player may delete the file later, and a check made after
      // music_play could not tell whether it existed at this moment.
      sc(s).file_there_at_open = exists(path);
      ++sc(s).opens;
      length = sc(s).length;
      return sc(s).open_ok;
    },
    [](void* s) {
      ++sc(s).plays;
      // A refused start also leaves playing false, so the flag and the returned result agree.
      sc(s).playing = sc(s).play_ok;
      return sc(s).play_ok;
    },
    [](void* s) {
      ++sc(s).pauses;
      sc(s).playing = false;
    },
    [](void* s, int64_t ms) {
      ++sc(s).seeks;
      sc(s).pos = ms;
    },
    [](void* s, int64_t& ms) {
      ms = sc(s).pos;
      return true;
    },
    [](void* s) {
      // Reading the notice clears it, so setting end once ends a piece once.
      const bool e = sc(s).end;
      sc(s).end = false;
      return e;
    },
    [](void* s) { ++sc(s).closes; },
    nullptr,
    [](void*) {},
};

// A valid file: one beat of silence at 96 ticks a beat.
const std::vector<uint8_t> kPiece = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                     'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x60, 0xFF, 0x2F, 0};

// The view is a local that points into the caller's bytes, so the Music adopts a clone and not the
// view itself.
Music piece(const std::vector<uint8_t>& bytes) {
  MusicObject view{1, int32_t(bytes.size()), bytes.data(), true, false};
  return Music::adopt(MusicTraits::clone(view));
}

struct Player : ::testing::Test {
  std::unique_ptr<Engine> e = std::make_unique<Engine>();
  Script script;
  // The factory lambda in SetUp captures nothing and reaches the running test's script through
  // this pointer, which SetUp sets first.
  static Script* current;
  std::string tmp;

  void SetUp() override {
    current = &script;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/velmo_music_XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    tmp = dir;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    e->music_player.make_sequencer = [](Engine&, Sequencer& out) {
      out = Sequencer{current, &kScripted};
      return true;
    };
  }
  void TearDown() override {
    // Has to come before the rmdir, which removes only an empty directory: an open piece still has
    // its temporary file there.
    music_cleanup(*e);
    ::unsetenv("TMPDIR");
    ::rmdir(tmp.c_str());
  }
  // No real time passes in these tests; a tick is one call of music_tick, so the countdowns can be
  // checked exactly.
  void ticks(int n) {
    for (int k = 0; k < n; ++k) music_tick(*e);
  }
  MusicPlayer& m() { return e->music_player; }
};
Script* Player::current = nullptr;

TEST_F(Player, TemporaryFileLivesWhileThePieceIsOpen) {
  music_play(*e, piece(kPiece), false);
  ASSERT_TRUE(m().open);
  EXPECT_TRUE(script.file_there_at_open);
  // rfind with start 0 can match only at the front, so this tests for a prefix.
  EXPECT_EQ(script.opened.rfind(tmp + "/VEL", 0), 0u) << script.opened;
  EXPECT_TRUE(exists(script.opened));
  EXPECT_EQ(m().temp_file, script.opened);
  // A new piece replaces the old one and its file.
  const std::string first = script.opened;
  music_play(*e, piece(kPiece), false);
  EXPECT_FALSE(exists(first));
  EXPECT_TRUE(exists(script.opened));
  music_stop(*e);
  EXPECT_FALSE(exists(script.opened));
  EXPECT_TRUE(m().temp_file.empty());
  EXPECT_EQ(m().length, kMusicNoLength);
}

TEST_F(Player, CleanupRemovesTheFile) {
  music_play(*e, piece(kPiece), true);
  const std::string path = script.opened;
  ASSERT_TRUE(exists(path));
  // TearDown calls music_cleanup again, so this test also relies on a second cleanup being
  // harmless.
  music_cleanup(*e);
  EXPECT_FALSE(exists(path));
}

TEST_F(Player, LostEndNoticeStillEndsThePiece) {
  music_play(*e, piece(kPiece), false);
  script.pos = 1990;  // within 20 ms of the end of 2000 ms; the sequencer never says so
  ticks(1);           // the position changed: remembered
  EXPECT_EQ(m().position, 1990);
  ticks(72);  // standing still: the countdown runs from 72 down to 0
  EXPECT_TRUE(m().open);
  ticks(1);  // below 0: the end of the piece
  EXPECT_FALSE(m().open);
}

// 1979 is 21 ms before the end, one outside the window. 200 ticks are far more than the 74 that
// ended the piece at 1990.
TEST_F(Player, StandingStillEarlierIsNoEnd) {
  music_play(*e, piece(kPiece), false);
  script.pos = 1979;  // more than 20 ms before the end
  ticks(200);
  EXPECT_TRUE(m().open);
}

// Besides the test itself, only the seek operation writes script.pos, so the 0 at the end shows
// that the restart really sought and did not just reset the player's own position.
TEST_F(Player, EndNoticeRestartsALoopedPiece) {
  music_play(*e, piece(kPiece), true);
  script.pos = 2000;
  script.end = true;
  ticks(1);
  EXPECT_TRUE(m().open);
  EXPECT_FALSE(m().paused);
  EXPECT_EQ(m().position, 0);
  EXPECT_EQ(script.pos, 0);
  EXPECT_TRUE(script.playing);
}

TEST_F(Player, FailedStartIsRetriedOnceAfter90Ticks) {
  script.play_ok = false;
  music_play(*e, piece(kPiece), false);
  EXPECT_TRUE(m().open);
  EXPECT_TRUE(m().paused);
  EXPECT_EQ(m().retry, kMusicRetryTicks);
  EXPECT_EQ(script.plays, 1);
  script.play_ok = true;
  // The counter goes from 90 to 1 here, so no second play has been tried yet.
  ticks(89);
  EXPECT_EQ(script.plays, 1);
  ticks(1);  // the counter reaches 0 with paused set: one toggle
  EXPECT_EQ(script.plays, 2);
  EXPECT_FALSE(m().paused);
  EXPECT_EQ(m().retry, -1);
}

TEST_F(Player, DeviceThatDoesNotOpenBlocksPlays) {
  script.open_ok = false;
  music_play(*e, piece(kPiece), false);
  EXPECT_FALSE(m().open);
  EXPECT_EQ(m().retry, kMusicRetryTicks);
  EXPECT_FALSE(exists(script.opened));  // the file went with the failure
  script.open_ok = true;
  // This brings the counter to 0, which still refuses. With no piece open there is nothing to
  // toggle, so it takes a 91st tick to go below 0 and let plays through.
  ticks(90);
  music_play(*e, piece(kPiece), false);
  EXPECT_FALSE(m().open) << "still refused at 0";
  ticks(1);
  music_play(*e, piece(kPiece), false);
  EXPECT_TRUE(m().open);
}

TEST_F(Player, EmptyAndBrokenMusicNeverReachTheSequencer) {
  music_play(*e, Music(), false);
  EXPECT_EQ(m().retry, kMusicRetryTicks);
  // Runs the block from the empty piece out completely. Otherwise the next play would be refused
  // for that reason, and the broken data would not be tested.
  ticks(91);
  std::vector<uint8_t> broken = kPiece;
  // Byte 21 is the low byte of the track length, after the 14-byte header chunk, the 4-byte track
  // tag and three zero bytes. It turns a length of 4 into 99.
  broken[21] = 99;  // the track claims more bytes than there are
  MusicObject view{1, int32_t(broken.size()), broken.data(), false, false};
  music_play(*e, Music::adopt(MusicTraits::clone(view)), false);
  EXPECT_EQ(m().retry, kMusicRetryTicks);
  EXPECT_EQ(script.opens, 0);
}

TEST_F(Player, SeekWhilePlayingPausesAroundIt) {
  music_play(*e, piece(kPiece), false);
  // music_play has already counted one start, so the checks below compare against these values and
  // not against zero.
  const int pauses = script.pauses, plays = script.plays;
  music_seek(*e, 5000);
  EXPECT_EQ(m().position, 1999);  // the last millisecond
  EXPECT_EQ(script.pos, 1999);
  EXPECT_EQ(script.pauses, pauses + 1);
  EXPECT_EQ(script.plays, plays + 1);
  music_seek(*e, -3);
  EXPECT_EQ(m().position, 0);
}

// ---- the engine's sequencer ----

struct Clock {
  // Moved by hand in the tests, so elapsed time is exact.
  int64_t ms = 0;
  static int64_t now(void* c) { return static_cast<Clock*>(c)->ms; }
};

std::string write_piece(const std::string& dir, const std::vector<uint8_t>& bytes) {
  std::string path = dir + "/piece.mid";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

TEST(MidiSequencer, KeepsTimeByItsClock) {
  char dir[] = "/tmp/velmo_seq_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string path = write_piece(dir, kPiece);
  Clock clock;
  // The synthesizer is left empty: position and end notice have to work from the clock alone.
  Sequencer s = make_midi_sequencer(MidiSynth{}, SequencerClock{Clock::now, &clock});
  int64_t length = 0, pos = -1;
  ASSERT_TRUE(s.ops->open(s.self, path, length));
  // The piece sets no tempo, so the MIDI default of 500 ms a beat holds. Its delta of 0x60 is 96
  // ticks, one beat.
  EXPECT_EQ(length, 500);
  clock.ms = 100;
  s.ops->position(s.self, pos);
  EXPECT_EQ(pos, 0) << "opened paused";
  s.ops->play(s.self);
  // Play began at clock 100, so 300 - 100 gives position 200; the time spent paused before it does
  // not count.
  clock.ms = 300;
  s.ops->position(s.self, pos);
  EXPECT_EQ(pos, 200);
  s.ops->pause(s.self);
  clock.ms = 1000;
  s.ops->position(s.self, pos);
  EXPECT_EQ(pos, 200);
  s.ops->seek(s.self, 450);
  s.ops->play(s.self);
  EXPECT_FALSE(s.ops->take_end(s.self));
  // Resumed at 450 with the clock at 1000, the piece is due to end at 1050. At 1060 the sum would
  // be 510, but the position stops at the length, 500.
  clock.ms = 1060;
  EXPECT_TRUE(s.ops->take_end(s.self));
  EXPECT_FALSE(s.ops->take_end(s.self)) << "given once";
  s.ops->position(s.self, pos);
  EXPECT_EQ(pos, 500);
  // A failed open leaves no earlier piece behind: afterwards position reports failure too.
  EXPECT_FALSE(s.ops->open(s.self, std::string(dir) + "/missing.mid", length));
  EXPECT_FALSE(s.ops->position(s.self, pos));
  s.ops->destroy(s.self);
  ::unlink(path.c_str());
  ::rmdir(dir);
}

// Notes what it is told and renders a constant so that mixing shows.
struct Recorder {
  std::vector<std::string> log;
  int64_t frames = 0;
};
// The recorder's operations ignore their self pointer and use this one, so it must be set before a
// sequencer with kRecorder is opened.
Recorder* g_recorder = nullptr;
constexpr MidiSynthOps kRecorder = {
    [](void*, uint8_t st, uint8_t d1, uint8_t) {
      // The stamp is the number of frames mixed so far. It matches an event's time only if the
      // sequencer mixes up to the event, sends it, and then mixes on.
      g_recorder->log.push_back(std::to_string(g_recorder->frames) + ":" + std::to_string(st) + "/" + std::to_string(d1));
    },
    [](void*, const uint8_t*, size_t n) { g_recorder->log.push_back("sysex" + std::to_string(n)); },
    [](void*) { g_recorder->log.push_back("notes off"); },
    [](void*) { g_recorder->log.push_back("reset"); },
    [](void*, int16_t* stereo, int frames) {
      // Adds to what the buffer holds, as a real synthesizer here does, with two samples a frame.
      // The constant is positive, so only the upper limit needs a clamp.
      for (int k = 0; k < 2 * frames; ++k) stereo[k] = int16_t(stereo[k] + 1000 > 32767 ? 32767 : stereo[k] + 1000);
      g_recorder->frames += frames;
    },
    [](void*) {},
};

TEST(MidiSequencer, SendsEventsOnTimeAndRestoresStateOnSeek) {
  char dir[] = "/tmp/velmo_seq_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  // Program 5 at 0, a note from beat 1 to beat 2 at 96 ticks a beat (500 ms a beat).
  const std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 15,
                                      0x00, 0xC0, 5, 0x60, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0};
  const std::string path = write_piece(dir, bytes);
  Recorder rec;
  g_recorder = &rec;
  // Without a clock, time advances with the rendered frames: 22050 of them make the 1000 ms of
  // this piece.
  Sequencer s = make_midi_sequencer(MidiSynth{&rec, &kRecorder}, SequencerClock{});
  int64_t length = 0;
  ASSERT_TRUE(s.ops->open(s.self, path, length));
  EXPECT_EQ(length, 1000);
  // Drops whatever opening sent, so the checks below see only what render causes.
  rec.log.clear();
  // Filled with 32000 so that the recorder's 1000 would exceed 32767 and has to saturate.
  std::vector<int16_t> out(2 * 30000, 32000);
  s.ops->render(s.self, out.data(), 100);
  EXPECT_TRUE(rec.log.empty()) << "paused: nothing is rendered";
  EXPECT_EQ(out[0], 32000);
  s.ops->play(s.self);
  // 30000 frames reach past the end at 22050, so one call covers all events and the end. In the
  // log, 192, 144 and 128 are 0xC0, 0x90 and 0x80: program change, note on, note off.
  s.ops->render(s.self, out.data(), 30000);
  // Beat 1 is frame 11025; the end at frame 22050 gives the end notice.
  const std::vector<std::string> want = {"0:192/5", "11025:144/60", "22050:128/60", "notes off"};
  EXPECT_EQ(rec.log, want);
  EXPECT_EQ(out[0], 32767) << "added with saturation";
  EXPECT_TRUE(s.ops->take_end(s.self));
  int64_t pos = 0;
  s.ops->position(s.self, pos);
  // Held at the length, although 30000 frames would be about 1360 ms.
  EXPECT_EQ(pos, 1000);
  // Seeking into the note: the program comes back, the note does not.
  rec.log.clear();
  // 600 ms lies inside the note, which sounds from 500 to 1000. Seeking does not set back the
  // recorder's frame count, hence the stamp taken from rec.frames.
  s.ops->seek(s.self, 600);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"reset", std::to_string(rec.frames) + ":192/5"}));
  s.ops->position(s.self, pos);
  EXPECT_EQ(pos, 600);
  s.ops->destroy(s.self);
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

TEST(FluidSynth, RendersNotesAddedWithSaturation) {
  MidiSynth synth;
  std::string error;
  ASSERT_FALSE(open_fluid_synth("/nonexistent/font.sf2", synth, error));
  EXPECT_NE(error.find("/nonexistent/font.sf2"), std::string::npos) << error;
  // Needs this sound font installed; without it the assertion ends the test here.
  ASSERT_TRUE(open_fluid_synth("/usr/share/sounds/sf2/TimGM6mb.sf2", synth, error)) << error;
  std::vector<int16_t> quiet(2 * 2205, 0);
  synth.ops->mix(synth.self, quiet.data(), 2205);
  for (int16_t v : quiet) ASSERT_EQ(v, 0) << "nothing plays yet";
  synth.ops->message(synth.self, 0x90, 60, 127);
  // The loud buffer starts 67 below the limit, so a note whose peak passes 1000 must drive it to
  // exactly 32767.
  std::vector<int16_t> heard(2 * 2205, 0), loud(2 * 2205, 32700);
  synth.ops->mix(synth.self, heard.data(), 2205);
  int peak = 0;
  for (int16_t v : heard) peak = std::max(peak, std::abs(int(v)));
  EXPECT_GT(peak, 1000);
  synth.ops->mix(synth.self, loud.data(), 2205);
  for (int16_t v : loud) ASSERT_GE(v, -32767) << "saturated, never wrapped";
  EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
  synth.ops->reset(synth.self);
  // The first buffer after the reset is cleared again unread. The clearing is needed because mix
  // adds to its buffer, and it leaves only the second stretch of 2205 frames to be measured.
  synth.ops->mix(synth.self, quiet.data(), 2205);
  std::fill(quiet.begin(), quiet.end(), 0);
  synth.ops->mix(synth.self, quiet.data(), 2205);
  int after = 0;
  for (int16_t v : quiet) after = std::max(after, std::abs(int(v)));
  // The voices stop at once; what is left is the reverb dying away.
  EXPECT_LT(after, peak / 4) << "after a reset, of a note of " << peak;
  synth.ops->destroy(synth.self);
}

}  // namespace
}  // namespace velmo
