// The CD player. The drive is asked at most every 18 ticks; in between, the cached
// positions move on by the tick's time while the disc plays.
#include "sound/cd.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graphics/frame_loop.hpp"
#include "runtime/engine.hpp"

namespace velmo {
namespace {

constexpr int64_t kMaxCdMs = 86400000;
constexpr int32_t kMaxTracks = 999;
constexpr int64_t kPausedAfterMs = 800;  // a stopped disc further in than this counts as paused

CdPlayer& cd(Engine& e) { return e.cd_player; }

// The described disc runs on the program's own ticks, not on the wall clock; the time is 0 until a
// display is attached.
int64_t tick_clock(void* ctx) {
  const Engine& e = *static_cast<const Engine*>(ctx);
  return e.display ? e.display->frame.ticks * e.display->frame.timer_ms : 0;
}

// The option for the disc goes before the setting. A failed description is tried again at each
// later open, so warned keeps the message to one.
bool make_platform_drive(Engine& e, CdDrive& out) {
  if (e.rt.options.headless) {
    // Headless runs have a disc only when one is described; without, no drive.
    std::string desc = e.rt.options.cd_disc;
    if (desc.empty()) desc = e.rt.settings.get("CDDisc").value_or("");
    if (desc.empty()) return false;
    std::string error;
    if (!make_fake_cd_drive(desc, CdClock{tick_clock, &e}, out, error)) {
      if (!e.cd_player.warned) std::fprintf(stderr, "velmo: no CD: %s\n", error.c_str());
      e.cd_player.warned = true;
      return false;
    }
    return true;
  }
  out = make_linux_cd_drive(e.rt.settings.get("CDDevice").value_or("/dev/cdrom"));
  return true;
}

// Seconds to milliseconds, rounded; saturated far beyond any disc; NaN gives 0.
int64_t ms_of(double seconds) {
  const double ms = std::nearbyint(seconds * 1000.0);
  // Only NaN differs from itself. It has to be caught before the cast, as does any value outside
  // the range of int64_t, which the clamp takes care of.
  if (!(ms == ms)) return 0;
  return int64_t(std::clamp(ms, -1e15, 1e15));
}

// A track number operand: rounded, then brought into 1..count by adding or subtracting
// the count.
int32_t wrap_track(double value, int32_t count) {
  const double r = std::nearbyint(value);
  int64_t t = r == r ? int64_t(std::clamp(r, -1e15, 1e15)) : INT32_MIN;
  // The remainder of a negative number is negative in C++, hence the second addition. With 10
  // tracks, 0 gives 10, 11 gives 1 and -1 gives 9. The count must be at least 1, which reset_disc
  // and the n > 0 test in cd_refresh ensure.
  t = ((t - 1) % count + count) % count + 1;
  return int32_t(t);
}

void reset_disc(CdPlayer& c) {
  c.disc_start = 2000;
  c.disc_length = 3600000;
  c.track_count = 1;
  c.track = 1;
  c.track_length = 3600000;
}

bool have_drive(Engine& e) {
  CdPlayer& c = cd(e);
  if (c.drive) return true;
  auto make = c.make_drive ? c.make_drive : make_platform_drive;
  return make(e, c.drive) && c.drive;
}

// Step 2 of the refresh: the drive opened, unless a failed open is too recent.
bool open_device(Engine& e) {
  CdPlayer& c = cd(e);
  if (c.device_open) return true;
  if (c.open_retry > 0) return false;
  if (!have_drive(e) || !c.drive.ops->open(c.drive.self)) {
    // At 55 ms a tick, 54 ticks hold back the next attempt for about 3 seconds, so a missing drive
    // is not opened at every call.
    c.open_retry = kCdOpenRetryTicks;
    return false;
  }
  c.device_open = true;
  return true;
}

// The drive must have been made: call this only after a successful open_device or a test of
// c.drive.
const CdOps& ops(const CdPlayer& c) { return *c.drive.ops; }

// Plays or seeks to an absolute position, as the disc is playing or not.
void go_to(CdPlayer& c, int64_t ms) {
  if (c.playing) ops(c).play(c.drive.self, ms);
  else ops(c).seek(c.drive.self, ms);
}

int64_t track_start(const CdPlayer& c, int32_t track) {
  // The disc start is the answer when the drive leaves ms untouched.
  int64_t ms = c.disc_start;
  ops(c).track_start(c.drive.self, track, ms);
  return ms;
}

}  // namespace

// While the countdown is above 0 the cached state stands and the drive is not asked. The commands
// set the countdown to 0 when they are done, so the next call sees their effect.
bool cd_refresh(Engine& e) {
  CdPlayer& c = cd(e);
  if (c.refresh > 0) return true;
  // Saved before the reset below: it stands in when the drive gives no track position, and it
  // helps to tell a real track change from an early one.
  const int64_t previous_track_position = c.track_position;
  if (!c.disc_known) reset_disc(c);
  c.disc_position = c.track_position = 0;
  c.playing = c.paused = false;
  if (!open_device(e)) return false;

  // Set only after a successful open; a failed one is spaced out by open_retry instead.
  c.refresh = kCdRefreshTicks;
  int64_t position = 0;
  const bool have_position = ops(c).position(c.drive.self, position);
  if (have_position) c.disc_position = std::max<int64_t>(position - c.disc_start, 0);
  switch (ops(c).mode(c.drive.self)) {
    case CdMode::not_ready:
    case CdMode::open:
      reset_disc(c);
      c.disc_known = false;
      return false;
    case CdMode::playing: c.playing = true; break;
    case CdMode::paused: c.paused = true; break;
    // For any other mode the position decides, so it must have been asked for before the mode.
    default: c.paused = c.disc_position > kPausedAfterMs; break;
  }
  // Start, length and track count are asked for once per disc; disc_known is cleared when the disc
  // goes or the device is closed.
  if (!c.disc_known) {
    c.disc_known = true;
    int64_t v = 0;
    if (ops(c).media_start(c.drive.self, v) && v > 0) {
      c.disc_start = std::min(v, kMaxCdMs);
      // The position above was measured from the default start of 2000. If the drive reports 5000
      // and a start of 2150, it changes from 3000 to 2850.
      if (have_position) c.disc_position = std::max<int64_t>(position - c.disc_start, 0);
    }
    if (ops(c).media_length(c.drive.self, v) && v > 0) c.disc_length = std::min(v, kMaxCdMs);
    int n = 0;
    if (ops(c).track_count(c.drive.self, n) && n > 0) c.track_count = std::min(n, kMaxTracks);
    c.track = 0;  // so that the track length is asked for below
  }

  int32_t reported = c.track >= 1 ? c.track : 1;
  CdTrackTime t;
  if (ops(c).track_position(c.drive.self, t)) {
    reported = t.track & 0xFF;
    if (reported == 0 || reported > c.track_count) reported = 1;
    // There are 75 frames in a second, and adding 37 rounds to the nearest millisecond: 74 frames
    // give 74037 / 75 = 987.
    const int64_t ms = (int64_t(t.frames) * 1000 + 37) / 75 + int64_t(t.seconds) * 1000 + int64_t(t.minutes) * 60000;
    c.track_position = std::max<int64_t>(ms, 0);
  } else {
    c.track_position = previous_track_position;
  }
  // Some drives name the next track shortly before the current one really ends.
  if (reported == c.track + 1 && reported > 1 && c.track_position > 5000 &&
      c.track_position > c.track_length - 10000 && c.track_position > previous_track_position - 4000)
    --reported;
  // Compared after the correction above, so the length is not asked for while a drive merely names
  // the next track early.
  if (reported != c.track) {
    c.track = reported;
    int64_t length = 0;
    if (ops(c).track_length(c.drive.self, c.track, length) && length > 0) c.track_length = length;
  }
  // The track length is limited first because the track position is then limited by it.
  c.track_length = std::min(c.track_length, c.disc_length);
  c.track_position = std::min(c.track_position, c.track_length);
  c.disc_position = std::min(c.disc_position, c.disc_length);
  return true;
}

void cd_play(Engine& e, double track) {
  CdPlayer& c = cd(e);
  if (cd_refresh(e)) {
    const int32_t t = wrap_track(track, c.track_count);
    ops(c).play(c.drive.self, track_start(c, t));
  }
  c.refresh = 0;
}

void cd_go_to_track(Engine& e, double track) {
  CdPlayer& c = cd(e);
  if (cd_refresh(e)) go_to(c, track_start(c, wrap_track(track, c.track_count)));
  c.refresh = 0;
}

void cd_stop(Engine& e) {
  CdPlayer& c = cd(e);
  if (cd_refresh(e) && (c.playing || c.paused)) {
    ops(c).stop(c.drive.self);
    // Back at the start the position is under the 800 ms limit, so a stopped disc is not taken for
    // a paused one.
    ops(c).seek(c.drive.self, c.disc_start);
  }
  c.refresh = 0;
}

void cd_toggle_pause(Engine& e) {
  CdPlayer& c = cd(e);
  if (cd_refresh(e)) {
    if (c.playing) ops(c).pause(c.drive.self);
    else if (c.paused) ops(c).resume(c.drive.self);
  }
  c.refresh = 0;
}

void cd_set_pause(Engine& e, bool paused) {
  CdPlayer& c = cd(e);
  // A disc stopped near its start is neither playing nor paused, so asking for a pause does
  // nothing to it.
  if (cd_refresh(e) && paused != c.paused) {
    if (c.playing) ops(c).pause(c.drive.self);
    else if (c.paused) ops(c).resume(c.drive.self);
  }
  c.refresh = 0;
}

void cd_set_position(Engine& e, double seconds) {
  CdPlayer& c = cd(e);
  if (cd_refresh(e)) {
    int64_t a = ms_of(seconds);
    // Times outside the disc wrap around: on a disc of 200000 ms, -5 seconds becomes 195000. The
    // test keeps the remainder from dividing by 0.
    if (c.disc_length > 0) a = (a % c.disc_length + c.disc_length) % c.disc_length;
    go_to(c, c.disc_start + a);
  }
  c.refresh = 0;
}

void cd_set_track_position(Engine& e, double seconds) {
  CdPlayer& c = cd(e);
  if (cd_refresh(e)) {
    const int64_t ms = std::clamp<int64_t>(ms_of(seconds), 0, std::max<int64_t>(c.track_length - 1, 0));
    // The drive counts in frames of 1/75 s: the time is rounded to one, but not up into
    // the next track.
    const int64_t minutes = ms / 60000, secs = ms / 1000 % 60, frames = (ms % 1000 * 3 + 20) / 40;
    // Rounds a frame's time up to a whole millisecond, so that cutting it back to frames gives the
    // same frame: frame 1 is 14 ms, and 14 * 75 / 1000 is 1, where 13 would give 0.
    auto frame_ms = [](int64_t f) { return (f * 40 + 2) / 3; };
    // The last frame that begins inside the track. In a track of 10000 ms it is frame 749, at 9987
    // ms; a request for 9.999 seconds would otherwise round to 10000, where the track is over.
    const int64_t last = frame_ms((c.track_length - 1) * 75 / 1000);
    const int64_t offset = std::min(minutes * 60000 + secs * 1000 + frame_ms(frames), std::max<int64_t>(last, 0));
    go_to(c, track_start(c, c.track) + offset);
  }
  c.refresh = 0;
}

void cd_eject(Engine& e, std::optional<bool> open) {
  CdPlayer& c = cd(e);
  // The result is not tested, because it is also false without a disc, and the door must still
  // obey then.
  cd_refresh(e);
  const bool door_open = open.value_or(c.disc_known);
  if (open_device(e)) ops(c).set_door(c.drive.self, door_open);
  c.refresh = 0;
}

void cd_tick(Engine& e) {
  CdPlayer& c = cd(e);
  if (c.open_retry > -1) --c.open_retry;
  if (c.refresh > kCdCloseAfter - 1) --c.refresh;
  // The countdown passes this value once and stops one below it. Left alone after a refresh, the
  // device closes after 18 + 30 = 48 ticks, and the next refresh opens it and reads the disc's
  // data anew.
  if (c.refresh == kCdCloseAfter && c.device_open) {
    ops(c).close(c.drive.self);
    c.device_open = false;
    c.disc_known = false;
  }
  if (c.device_open && c.playing && c.refresh > 1) {
    const int64_t step = e.display ? e.display->frame.timer_ms : 55;
    // An estimate between two refreshes, held at the end of the disc and of the track; the next
    // refresh replaces it with what the drive says.
    c.disc_position = std::min(c.disc_position + step, c.disc_length);
    c.track_position = std::min(c.track_position + step, c.track_length);
  }
}

void cd_cleanup(Engine& e) {
  CdPlayer& c = cd(e);
  if (c.drive) {
    if (c.device_open) ops(c).close(c.drive.self);
    ops(c).destroy(c.drive.self);
  }
  // Clearing the drive keeps a second clean-up from closing or destroying it again.
  c.drive = CdDrive{};
  c.device_open = false;
}

}  // namespace velmo
