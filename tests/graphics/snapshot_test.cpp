/*
 * Runs short scripts on a headless display and reads back the PNG pictures it writes at chosen
 * ticks and at exit. The configuration pairs tick numbers with paths, wait_command and yield_check
 * carry the script forward, and pictures are opened only once the display object is gone. The
 * tests cover what the board shows and which way up, that two runs give the same bytes, and that a
 * path that cannot be written is reported.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "display_fixture.hpp"
#include "graphics/frame_loop.hpp"
#include "graphics/png_file.hpp"
#include "png_read.hpp"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using test::HeadlessDisplay;

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string temp_path(const std::string& name) {
  return (fs::temp_directory_path() / ("velmo_snap_" + std::to_string(::getpid()) + "_" + name)).string();
}

// A short program: paint a square, wait, busy-loop, paint another, until the tick limit.
void run_scripted(const std::string& exit_file, const std::string& tick_file, int64_t& ticks, uint32_t* green,
                  uint32_t* blue) {
  DisplayConfig c;
  c.max_ticks = 12;
  // Tick -1 stands for the picture taken when the display stops; tick 7 falls within the run, as
  // the limit is 12.
  c.snapshots = {{-1, exit_file}, {7, tick_file}};
  HeadlessDisplay h(c);
  h.paint_square(3, 2, 80);
  wait_command(h.d, 0.2);
  LoopRefresh loop = loop_refresh_start(h.d);
  for (int i = 0; i < 10000 && !any_stop(h.stop); ++i) {
    // If the stop came before turn 5000, the second square would not be painted and the caller's
    // check on it would fail.
    if (i == 5000) h.paint_square(14, 9, 134);
    yield_check(h.d, loop);
  }
  while (!any_stop(h.stop)) wait_command(h.d, std::nullopt);
  ticks = h.d.frame.ticks;
  *green = h.d.palette_rgb[80];
  *blue = h.d.palette_rgb[134];
}

TEST(Snapshot, BoardWithoutMapIsA480By320PngOfColour223) {
  std::string file = temp_path("black.png");
  {
    DisplayConfig c;
    c.max_ticks = 3;
    c.snapshots = {{2, file}};
    HeadlessDisplay h(c);
    while (!any_stop(h.stop)) wait_command(h.d, std::nullopt);
  }
  test::RgbImage img;
  ASSERT_TRUE(test::read_png_rgb(file, img));
  EXPECT_EQ(img.width, 480);
  EXPECT_EQ(img.height, 320);
  for (uint32_t px : img.pixels) ASSERT_EQ(px, 0x000000u);
  fs::remove(file);
}

TEST(Snapshot, ShowsTheBoardAsComposedAtTheEndOfItsTick) {
  std::string t0 = temp_path("t0.png"), t1 = temp_path("t1.png"), never = temp_path("never.png");
  {
    DisplayConfig c;
    c.snapshots = {{0, t0}, {1, t1}, {50, never}};
    HeadlessDisplay h(c);
    h.paint_square(0, 0, 2);       // lowest-left square red
    wait_command(h.d, 0.05);       // tick 1 and its display update
    wait_command(h.d, 0.05);
  }
  test::RgbImage a, b;
  ASSERT_TRUE(test::read_png_rgb(t0, a));
  ASSERT_TRUE(test::read_png_rgb(t1, b));
  EXPECT_EQ(a.pixels[size_t(319) * 480], 0x000000u);  // nothing composed before the first tick
  EXPECT_EQ(b.pixels[size_t(319) * 480], 0xFF0000u);  // bottom-left: rows are written top-down
  // Row 287 is 32 rows up, the first row of the square above; the next line looks one square to
  // the right. Both must still be black.
  EXPECT_EQ(b.pixels[size_t(287) * 480], 0x000000u);
  EXPECT_EQ(b.pixels[size_t(319) * 480 + 32], 0x000000u);
  EXPECT_FALSE(fs::exists(never));  // a tick the run never reached
  fs::remove(t0);
  fs::remove(t1);
}

TEST(Snapshot, TwoRunsGiveIdenticalBytes) {
  std::string e1 = temp_path("e1.png"), e2 = temp_path("e2.png"), k1 = temp_path("k1.png"), k2 = temp_path("k2.png");
  int64_t ticks1 = 0, ticks2 = 0;
  uint32_t green = 0, blue = 0;
  run_scripted(e1, k1, ticks1, &green, &blue);
  run_scripted(e2, k2, ticks2, &green, &blue);
  EXPECT_EQ(ticks1, 12);
  EXPECT_EQ(ticks2, 12);
  auto b1 = test::file_bytes(e1), b2 = test::file_bytes(e2);
  ASSERT_FALSE(b1.empty());
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(test::file_bytes(k1), test::file_bytes(k2));
  test::RgbImage img;
  ASSERT_TRUE(test::read_png_rgb(e1, img));
  // Square row 2 starts at board row 64, which is picture row 320 - 64 - 1 = 255, and square
  // column 3 starts at pixel 96.
  EXPECT_EQ(img.pixels[size_t(320 - 2 * 32 - 1) * 480 + 3 * 32], green);  // square (3, 2)
  EXPECT_EQ(img.pixels[0 * 480 + 14 * 32], blue);                         // square (14, 9), top right
  EXPECT_NE(green, blue);
  for (auto& f : {e1, e2, k1, k2}) fs::remove(f);
}

TEST(Snapshot, UnwritablePathIsReportedNotFatal) {
  std::string bad = "/nonexistent-folder/x.png";
  DisplayConfig c;
  c.snapshots = {{-1, bad}};
  HeadlessDisplay h(c);
  // Stopping is what writes the tick -1 picture, so the error is there right after it.
  graphics_stop(h.d);
  ASSERT_EQ(h.d.snapshot_errors.size(), 1u);
  EXPECT_NE(h.d.snapshot_errors[0].find(bad), std::string::npos);
  EXPECT_NE(write_png_rgb(temp_path("empty.png"), 0, 5, nullptr), "");
}

}  // namespace
}  // namespace velmo
