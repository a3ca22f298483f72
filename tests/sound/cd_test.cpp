// The CD player against the in-memory disc: every command and function, the cache and
// its refresh, the open retry, the close rule and the early-track correction.
#include "sound/cd.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/engine.hpp"

namespace velmo {
namespace {

struct Cd : ::testing::Test {
  std::unique_ptr<Engine> e = std::make_unique<Engine>();
  static int64_t clock;
  static std::string desc;
  static int makes;
  int64_t step = 55;  // the disc's time per tick; the cache moves by 55 ms a tick

  void use(const std::string& s) {
    desc = s;
    clock = 0;
    makes = 0;
    e->cd_player.make_drive = [](Engine&, CdDrive& out) {
      ++makes;
      if (desc.empty()) return false;  // no drive at all
      std::string error;
      return make_fake_cd_drive(desc, CdClock{[](void*) { return clock; }, nullptr}, out, error);
    };
  }
  void TearDown() override { cd_cleanup(*e); }
  void ticks(int n) {
    for (int k = 0; k < n; ++k) {
      clock += step;
      cd_tick(*e);
    }
  }
  const CdPlayer& c() { return e->cd_player; }
  // A function of the CD elements: refresh, then read the cache.
  CdPlayer read() {
    cd_refresh(*e);
    return e->cd_player;
  }
};
int64_t Cd::clock = 0;
std::string Cd::desc;
int Cd::makes = 0;

TEST_F(Cd, NoDriveGivesTheDefaultsAndRetriesAfter54Ticks) {
  use("");
  EXPECT_EQ(read().track_count, 1);
  EXPECT_EQ(read().disc_length, 3600000);
  EXPECT_EQ(makes, 1);
  ticks(53);
  cd_play(*e, 1);
  EXPECT_EQ(makes, 1) << "not tried again while the counter is above 0";
  ticks(1);
  cd_play(*e, 1);
  EXPECT_EQ(makes, 2);
}

TEST_F(Cd, TableOfContents) {
  use("180,240,200.5");
  const CdPlayer p = read();
  EXPECT_TRUE(p.disc_known);
  EXPECT_EQ(p.track_count, 3);
  EXPECT_EQ(p.disc_start, 2000);
  EXPECT_EQ(p.disc_length, 620500);
  EXPECT_EQ(p.track, 1);
  EXPECT_EQ(p.track_length, 180000);
  EXPECT_FALSE(p.playing);
  EXPECT_FALSE(p.paused);
}

TEST_F(Cd, PlayWrapsTheTrackNumber) {
  use("180,240,200");
  struct Case {
    double asked;
    int32_t track;
  };
  for (Case k : {Case{1, 1}, Case{0, 3}, Case{4, 1}, Case{5, 2}, Case{-1, 2}, Case{2.5, 2}, Case{3.5, 1}, Case{302, 2}}) {
    cd_play(*e, k.asked);
    const CdPlayer p = read();
    EXPECT_TRUE(p.playing) << k.asked;
    EXPECT_EQ(p.track, k.track) << k.asked;
    EXPECT_EQ(p.track_position, 0) << k.asked;
  }
}

TEST_F(Cd, PositionsWrapAroundTheDisc) {
  use("180,240,200");
  cd_set_position(*e, -1);  // one second before the end of the disc
  CdPlayer p = read();
  EXPECT_EQ(p.disc_position, 619000);
  EXPECT_EQ(p.track, 3);
  EXPECT_EQ(p.track_position, 199000);
  EXPECT_FALSE(p.playing);
  EXPECT_TRUE(p.paused) << "stopped more than 800 ms into the disc";
  cd_set_position(*e, 620 + 10);
  EXPECT_EQ(read().disc_position, 10000);
  cd_set_position(*e, 0.5);
  p = read();
  EXPECT_FALSE(p.paused) << "stopped at 500 ms";
}

TEST_F(Cd, TrackPositionIsRoundedToFrames) {
  use("180,240,200");
  cd_go_to_track(*e, 2);
  EXPECT_EQ(read().track, 2);
  cd_set_track_position(*e, 12.3456);
  CdPlayer p = read();
  EXPECT_EQ(p.track, 2);
  EXPECT_EQ(p.track_position, 12347);  // 26 frames after 12 s
  EXPECT_EQ(p.disc_position, 180000 + 12347);
  cd_set_track_position(*e, 1000);  // beyond the track: its last frame, not the next track
  p = read();
  EXPECT_EQ(p.track, 2);
  EXPECT_EQ(p.track_position, 239000 + (74 * 1000 + 37) / 75);
}

TEST_F(Cd, PauseStopAndTrackWhilePlaying) {
  use("180,240,200");
  cd_play(*e, 2);
  ticks(20);
  CdPlayer p = read();
  ASSERT_TRUE(p.playing);
  EXPECT_EQ(p.track_position, (20 * 55 * 75 / 1000 * 1000 + 37) / 75);  // whole frames
  cd_toggle_pause(*e);
  p = read();
  EXPECT_FALSE(p.playing);
  EXPECT_TRUE(p.paused);
  cd_set_pause(*e, true);  // already paused: nothing
  EXPECT_TRUE(read().paused);
  cd_set_pause(*e, false);
  EXPECT_TRUE(read().playing);
  cd_go_to_track(*e, 3);  // while playing: plays from there
  p = read();
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.track, 3);
  cd_stop(*e);
  p = read();
  EXPECT_FALSE(p.playing);
  EXPECT_FALSE(p.paused);
  EXPECT_EQ(p.disc_position, 0);
  EXPECT_EQ(p.track, 1);
  cd_go_to_track(*e, 2);  // not playing: only moves there
  p = read();
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(p.track, 2);
}

TEST_F(Cd, CacheMovesOnBetweenRefreshes) {
  use("180,240,200");
  step = 50;  // the disc runs a little slower than the cache assumes
  cd_play(*e, 1);
  read();  // refreshed: the next 18 ticks use the cache
  ticks(10);
  EXPECT_EQ(read().disc_position, 550) << "10 ticks of 55 ms";
  ticks(7);
  EXPECT_EQ(read().disc_position, 550 + 6 * 55) << "not past a countdown of 1";
  ticks(1);
  EXPECT_EQ(read().disc_position, 900) << "18 ticks: asked again";
}

TEST_F(Cd, DriveClosesAndForgetsTheDisc48TicksAfterTheLastRefresh) {
  use("180,240,200");
  read();
  ticks(47);
  EXPECT_TRUE(c().device_open);
  ticks(1);
  EXPECT_FALSE(c().device_open);
  EXPECT_FALSE(c().disc_known);
  EXPECT_EQ(read().track_count, 3) << "opened and read again";
}

TEST_F(Cd, DoorOpenAndClosed) {
  use("180,240,200");
  EXPECT_EQ(read().track_count, 3);
  cd_eject(*e, true);
  CdPlayer p = read();
  EXPECT_FALSE(p.disc_known);
  EXPECT_EQ(p.track_count, 1);
  EXPECT_EQ(p.disc_length, 3600000);
  cd_play(*e, 2);
  EXPECT_FALSE(read().playing) << "no disc: nothing plays";
  cd_eject(*e, std::nullopt);  // no disc known: the door closes
  EXPECT_EQ(read().track_count, 3);
  cd_eject(*e, std::nullopt);  // a disc known: the door opens
  EXPECT_FALSE(read().disc_known);
}

TEST_F(Cd, DoorOpenFromTheStart) {
  use("180;open");
  EXPECT_EQ(read().track_count, 1);
  EXPECT_FALSE(read().disc_known);
  cd_eject(*e, false);
  EXPECT_TRUE(read().disc_known);
}

TEST_F(Cd, EmptyDrive) {
  use("none");
  EXPECT_FALSE(read().disc_known);
  EXPECT_EQ(read().track_count, 1);
  EXPECT_TRUE(c().device_open);
}

TEST_F(Cd, EarlyTrackNumberIsCorrected) {
  // The drive names track 2 for the last 3 s of track 1 (it starts at 2 s on the disc).
  use("30,30;early=3000");
  cd_play(*e, 1);
  int corrected = 0;
  for (int k = 0; k < 40; ++k) {
    ticks(kCdRefreshTicks);  // 990 ms: a refresh each time
    const CdPlayer p = read();
    const int64_t in_track = clock;  // play started at the track's start at time 0
    if (in_track < 30000) {
      EXPECT_EQ(p.track, 1) << in_track;
      corrected += in_track >= 27000;
    } else {
      EXPECT_EQ(p.track, 2) << in_track;
      EXPECT_LT(p.track_position, 5000) << in_track;
      break;
    }
  }
  EXPECT_EQ(corrected, 3) << "refreshes that saw the early number";
}

TEST_F(Cd, EarlyNumberBeforeFiveSecondsIsBelieved) {
  // A track shorter than the drive's early switch: its number comes at once.
  use("4,30;early=4000");
  cd_play(*e, 1);
  ticks(kCdRefreshTicks);
  const CdPlayer p = read();
  EXPECT_EQ(p.track, 2);
}

TEST(FakeDisc, RefusesSpecsItCannotRead) {
  for (const char* desc : {"", "0", "abc", "180,-5", "180;later", "180;early=x", "1e9"}) {
    CdDrive d;
    std::string error;
    EXPECT_FALSE(make_fake_cd_drive(desc, CdClock{}, d, error)) << desc;
    EXPECT_FALSE(error.empty()) << desc;
  }
}

TEST(LinuxCd, MissingDeviceDoesNotOpen) {
  CdDrive d = make_linux_cd_drive("/nonexistent/cdrom");
  EXPECT_FALSE(d.ops->open(d.self));
  EXPECT_EQ(d.ops->mode(d.self), CdMode::not_ready);
  int n = 0;
  EXPECT_FALSE(d.ops->track_count(d.self, n));
  d.ops->destroy(d.self);
}

}  // namespace
}  // namespace velmo
