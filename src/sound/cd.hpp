// The CD player: a cache of the drive's state, refreshed at most every 18 ticks, and the
// commands of the CD elements. Positions and lengths are milliseconds.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/cd_audio.hpp"

namespace velmo {

struct Engine;

inline constexpr int32_t kCdRefreshTicks = 18;
inline constexpr int32_t kCdOpenRetryTicks = 54;
inline constexpr int32_t kCdCloseAfter = -30;  // refresh countdown at which the drive closes

struct CdPlayer {
  CdDrive drive;                // made on first use
  bool device_open = false;
  int32_t open_retry = -1;      // no open is tried while it is above 0
  int32_t refresh = 0;          // ticks until the cache must be refreshed
  bool disc_known = false;
  bool playing = false;
  bool paused = false;          // paused, or stopped more than 800 ms into the disc
  int64_t disc_start = 2000;
  int64_t disc_length = 3600000;
  int32_t track_count = 1;
  int32_t track = 1;
  int64_t track_length = 3600000;
  int64_t disc_position = 0;    // from the disc start
  int64_t track_position = 0;
  // Makes the drive at first use; null: the platform's (see cd.cpp).
  bool (*make_drive)(Engine& e, CdDrive& out) = nullptr;
  bool warned = false;          // a disc description that cannot be read was reported once
};

// The status refresh every CD element runs first; false when the drive or disc is not
// there (commands then do nothing; functions give the cached values).
bool cd_refresh(Engine& e);

void cd_play(Engine& e, double track);
void cd_go_to_track(Engine& e, double track);
void cd_stop(Engine& e);
void cd_toggle_pause(Engine& e);
void cd_set_pause(Engine& e, bool paused);
void cd_set_position(Engine& e, double seconds);
void cd_set_track_position(Engine& e, double seconds);
// Without a value: open the door when a disc is known, otherwise close it.
void cd_eject(Engine& e, std::optional<bool> open);

void cd_tick(Engine& e);
// The end of the run: the drive is let go (a disc goes on playing, as a CD player would).
void cd_cleanup(Engine& e);

}  // namespace velmo
