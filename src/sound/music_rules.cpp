// Elements of music and CD audio: the music player's commands and functions, the music
// identity test, the empty music of the read file, and the CD commands and functions
// (each of which refreshes the drive's cached state first).
#include "sound/music_rules.hpp"

#include <algorithm>
#include <cmath>

#include "exec/run.hpp"
#include "runtime/engine.hpp"
#include "sound/cd.hpp"
#include "sound/music.hpp"
#include "sound/music_run.hpp"

namespace velmo {
namespace {

// Seconds to milliseconds, rounded; far beyond the range saturates, NaN gives 0.
int32_t milliseconds_of(double seconds) {
  // Under the default rounding mode ties go to the even number: 0.0625 s is 62.5 ms and gives 62.
  const double ms = std::nearbyint(seconds * 1000.0);
  // Only NaN differs from itself. The test has to come before the clamp, which lets NaN through to
  // a cast whose result would be undefined.
  if (!(ms == ms)) return 0;
  // Both bounds are exact in a double, so the cast is in range: 3000000 s is 3e9 ms and gives
  // 2147483647.
  return int32_t(std::clamp(ms, -2147483648.0, 2147483647.0));
}

// ---- music ----

void music_empty(Engine&, Music& out) { out.reset(); }

// The operand runs to its end before music_play starts, and the temporary Music lives until that
// call returns.
void exec_music_play(Engine& e) { music_play(e, music_operand(e), false); }
void exec_music_loop(Engine& e) { music_play(e, music_operand(e), true); }
void exec_music_stop(Engine& e) { music_stop(e); }
void exec_music_pause_set(Engine& e) { music_set_pause(e, run_logic(e)); }
void exec_music_pause_toggle(Engine& e) { music_toggle_pause(e); }
bool logic_music_pause(Engine& e) { return e.music_player.paused; }
// Tests `open` alone and does not look at `paused`, so a piece that is open but paused still
// counts.
bool logic_music_test(Engine& e) { return e.music_player.open; }
// Gives the position the player last stored, without asking the sequencer: 1500 ms reads as 1.5.
double number_music_position(Engine& e) { return e.music_player.position / 1000.0; }
void exec_music_position(Engine& e) { music_seek(e, milliseconds_of(run_number(e))); }
// Until a length has been stored this is 86400 seconds, from the field's initial kMusicNoLength.
double number_music_length(Engine& e) { return e.music_player.length / 1000.0; }

// Music is not stored in files: reading gives the empty music, writing evaluates the
// value and writes nothing.
void music_file(Engine&, Music& out) { out.reset(); }
// The operand must run although its value is dropped: running it moves exec.pc past its items, and
// otherwise the next routine would start on them.
void exec_file_music(Engine& e) { (void)music_operand(e); }

// One operand: the empty test; several: all the same object as the first, stopping at
// the first that differs.
bool logic_music_equal(Engine& e) {
  // The item parameter is the number of operands less one, so three operands give 2.
  int32_t left = own_item(e).param;
  Music first = music_operand(e);
  while (left > 0) {
    --left;
    // Compares objects, not bytes: two separate pieces with identical data are different.
    if (!music_operand(e).same_object(first)) {
      // Needed only while operands are still unrun. With three operands and a differing second,
      // left is 1 here; when the last one differs, every operand has already been run.
      if (left > 0) skip_here(e);
      return false;
    }
  }
  return true;
}
bool logic_music_equal1(Engine& e) { return music_operand(e).is_empty_object(); }

// ---- CD ----

void exec_cd_play(Engine& e) { cd_play(e, run_number(e)); }
void exec_cd_play_first(Engine& e) { cd_play(e, 1); }
void exec_cd_stop(Engine& e) { cd_stop(e); }
void exec_cd_pause_set(Engine& e) { cd_set_pause(e, run_logic(e)); }
void exec_cd_pause_toggle(Engine& e) { cd_toggle_pause(e); }
void exec_cd_position(Engine& e) { cd_set_position(e, run_number(e)); }
void exec_cd_track(Engine& e) { cd_go_to_track(e, run_number(e)); }
void exec_cd_track_position(Engine& e) { cd_set_track_position(e, run_number(e)); }
void exec_cd_eject_set(Engine& e) { cd_eject(e, run_logic(e)); }
// nullopt keeps the form without an operand distinct from an explicit true or false.
void exec_cd_eject_auto(Engine& e) { cd_eject(e, std::nullopt); }

// Returns a reference to the engine's own player, not a copy. Each property refreshes again, so
// two properties read in one expression may come from different refreshes.
const CdPlayer& refreshed(Engine& e) {
  cd_refresh(e);
  return e.cd_player;
}
bool logic_cd_pause(Engine& e) { return refreshed(e).paused; }
bool logic_cd_playing(Engine& e) { return refreshed(e).playing; }
// The inverse of disc_known: true whenever no disc is known.
bool logic_cd_eject(Engine& e) { return !refreshed(e).disc_known; }
double number_cd_length(Engine& e) { return double(refreshed(e).disc_length) / 1000.0; }
double number_cd_tracks(Engine& e) { return refreshed(e).track_count; }
double number_cd_position(Engine& e) { return double(refreshed(e).disc_position) / 1000.0; }
double number_cd_track(Engine& e) { return refreshed(e).track; }
double number_cd_track_length(Engine& e) { return double(refreshed(e).track_length) / 1000.0; }
double number_cd_track_position(Engine& e) { return double(refreshed(e).track_position) / 1000.0; }

// ---- the tables ----

const Rule kMusicValues[] = {
    {.id = -1, .form = Form::none, .fn = R(music_empty)},
    {.id = 480, .form = Form::none, .fn = R(music_file)},
};

// In the optional form `fn` runs when an operand is given and `fn1` when it is left out, so `fn1`
// must not read one: 413 sets the pause from its operand or toggles it.
const Rule kCommands[] = {
    {.id = 410, .form = Form::unary, .fn = R(exec_music_play), .operand = Category::music},
    {.id = 411, .form = Form::unary, .fn = R(exec_music_loop), .operand = Category::music},
    {.id = 412, .form = Form::none, .fn = R(exec_music_stop)},
    {.id = 413, .form = Form::optional, .fn = R(exec_music_pause_set), .fn1 = R(exec_music_pause_toggle),
     .operand = Category::logic},
    {.id = 415, .form = Form::unary, .fn = R(exec_music_position), .operand = Category::number},
    {.id = 480, .form = Form::unary, .fn = R(exec_file_music), .operand = Category::music},
    {.id = 427, .form = Form::optional, .fn = R(exec_cd_play), .fn1 = R(exec_cd_play_first), .operand = Category::number},
    {.id = 428, .form = Form::none, .fn = R(exec_cd_stop)},
    {.id = 429, .form = Form::optional, .fn = R(exec_cd_pause_set), .fn1 = R(exec_cd_pause_toggle),
     .operand = Category::logic},
    {.id = 433, .form = Form::unary, .fn = R(exec_cd_position), .operand = Category::number},
    {.id = 434, .form = Form::unary, .fn = R(exec_cd_track), .operand = Category::number},
    {.id = 436, .form = Form::unary, .fn = R(exec_cd_track_position), .operand = Category::number},
    {.id = 529, .form = Form::optional, .fn = R(exec_cd_eject_set), .fn1 = R(exec_cd_eject_auto),
     .operand = Category::logic},
};

const Rule kLogic[] = {
    {.id = 413, .form = Form::none, .fn = R(logic_music_pause)},
    {.id = 414, .form = Form::none, .fn = R(logic_music_test)},
    {.id = 647, .form = Form::operator_list, .fn = R(logic_music_equal), .fn1 = R(logic_music_equal1),
     .operand = Category::music},
    {.id = 429, .form = Form::none, .fn = R(logic_cd_pause)},
    {.id = 430, .form = Form::none, .fn = R(logic_cd_playing)},
    {.id = 529, .form = Form::none, .fn = R(logic_cd_eject)},
};

const Rule kNumbers[] = {
    {.id = 415, .form = Form::none, .fn = R(number_music_position)},
    {.id = 416, .form = Form::none, .fn = R(number_music_length)},
    {.id = 431, .form = Form::none, .fn = R(number_cd_length)},
    {.id = 432, .form = Form::none, .fn = R(number_cd_tracks)},
    {.id = 433, .form = Form::none, .fn = R(number_cd_position)},
    {.id = 434, .form = Form::none, .fn = R(number_cd_track)},
    {.id = 435, .form = Form::none, .fn = R(number_cd_track_length)},
    {.id = 436, .form = Form::none, .fn = R(number_cd_track_position)},
};

// The category tells apart rules that share an id: 415 as a command seeks, as a number it reads
// the position.
const RuleSet kSets[] = {
    {Category::music, kMusicValues},
    {Category::command, kCommands},
    {Category::logic, kLogic},
    {Category::number, kNumbers},
};

}  // namespace

std::span<const RuleSet> music_rules() { return kSets; }

}  // namespace velmo
