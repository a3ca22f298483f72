/*
 * Exercises buffered file reading and writing on real files, then the rounding and clamping of
 * numbers. Each FileIo test builds a Files, names a file for reading or writing, and moves bytes
 * through the shared FilesState, which carries the names, positions and error flag from call to
 * call. on_disk looks at the file from outside, which shows whether bytes are still held in memory
 * or already written. Where several failures follow one another, the tests clear the flag by hand
 * so that each expectation speaks for its own step.
 */
#include "files/file_io.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/file_values.hpp"
#include "files/path_map.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

// The two files over a fresh folder mapped as drive T:, which is also the current folder.
struct Files {
  // One folder per test: the tests run in parallel processes.
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("velmo_file_io_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                "_" + std::to_string(::getpid()));
  // f keeps a pointer to this map, so the map is declared first and outlives f. A copied Files
  // would still point at the map of the one it came from.
  DriveMap drives;
  FilesState f;
  Files() {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    drives = make_drive_map(parse_settings("[drives]\nT = " + root.string() + "\n"));
    f.drives = &drives;
    f.current = "T:\\";
  }
  ~Files() {
    // Closing comes first: bytes still pending need the folder to exist when they are written.
    close_files(f);
    std::filesystem::remove_all(root);
  }
  // A missing file also gives "", so an empty result means that nothing has been written, not that
  // the file exists.
  std::string on_disk(const char* name) {
    std::ifstream in(root / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The temporary stream closes at the end of the statement, so the bytes are in the file on
  // return.
  void put(const char* name, const std::string& bytes) { std::ofstream(root / name, std::ios::binary) << bytes; }
};

TEST(FileIo, PendingBytesReachTheDiskOnTheTenthIdleTick) {
  Files t;
  set_write_name(t.f, Text::from_cstr("  idle.bin "));
  EXPECT_EQ(std::string(t.f.write_name.view()), "idle.bin");
  write_bytes(t.f, reinterpret_cast<const uint8_t*>("abc"), 3);
  // Nine ticks must leave the three bytes in memory; the tenth writes them and also closes the
  // descriptor, hence the -1 below.
  for (int k = 0; k < 9; ++k) files_idle_tick(t.f);
  EXPECT_EQ(t.on_disk("idle.bin"), "");
  files_idle_tick(t.f);
  EXPECT_EQ(t.on_disk("idle.bin"), "abc");
  EXPECT_EQ(t.f.write_fd, -1);
  // The next write opens the file again and goes on at the position.
  write_byte(t.f, 'd');
  close_files(t.f);
  EXPECT_EQ(t.on_disk("idle.bin"), "abcd");
  EXPECT_FALSE(t.f.error);
}

TEST(FileIo, JumpsOutsideThePendingBytesFlushFirst) {
  Files t;
  set_write_name(t.f, Text::from_cstr("jump.bin"));
  write_bytes(t.f, reinterpret_cast<const uint8_t*>("0123456789"), 10);
  // Position 3 lies within the pending bytes 0 to 9, so the 'x' replaces the '3' in memory and no
  // write is needed.
  set_write_position(t.f, 3);
  write_byte(t.f, 'x');  // inside: in memory
  EXPECT_EQ(t.on_disk("jump.bin"), "");
  set_write_position(t.f, 70000);  // past the window: the ten bytes go first
  write_byte(t.f, 'y');
  EXPECT_EQ(t.on_disk("jump.bin"), "012x456789");
  close_files(t.f);
  const std::string all = t.on_disk("jump.bin");
  // One byte at position 70000 makes the file 70001 bytes long; the gap after the first ten bytes
  // reads as zeros.
  ASSERT_EQ(all.size(), 70001u);
  EXPECT_EQ(all.back(), 'y');
  EXPECT_EQ(all[5000], '\0');
}

TEST(FileIo, FailuresSetTheFlagAndGiveZero) {
  Files t;
  EXPECT_EQ(read_byte(t.f), 0);  // no name
  EXPECT_TRUE(t.f.error);
  t.f.error = false;
  set_read_name(t.f, Text::from_cstr("missing.bin"));
  EXPECT_EQ(read_number(t.f, NumberCoding::int32), 0);
  EXPECT_TRUE(t.f.error);
  t.f.error = false;
  // On Linux a folder can be opened for reading and only the read itself fails, while opening it
  // for writing fails at once. The flag must be set in both cases.
  std::filesystem::create_directory(t.root / "folder");
  set_read_name(t.f, Text::from_cstr("folder"));
  read_byte(t.f);
  EXPECT_TRUE(t.f.error);
  t.f.error = false;
  set_write_name(t.f, Text::from_cstr("folder"));
  write_byte(t.f, 1);
  EXPECT_TRUE(t.f.error);
  t.f.error = false;
  set_write_name(t.f, Text::from_cstr("Q:\\unmapped.bin"));
  write_byte(t.f, 1);
  EXPECT_TRUE(t.f.error);
  // Past the end: zeros with the flag, and the position still moves.
  t.f.error = false;
  t.put("two.bin", "\x01\x02");
  set_read_name(t.f, Text::from_cstr("TWO.BIN"));
  // The low byte comes first: 0x01 + 0x02 * 256 = 0x0201. This uses up the file, so the next read
  // fails and takes the position from 2 to 3.
  EXPECT_EQ(read_number(t.f, NumberCoding::uint16), 0x0201);
  EXPECT_FALSE(t.f.error);
  EXPECT_EQ(read_byte(t.f), 0);
  EXPECT_TRUE(t.f.error);
  EXPECT_EQ(t.f.read_pos, 3);
}

TEST(FileIo, BulkReadsAcrossWindowsAndStraightFromTheFile) {
  Files t;
  std::string big(200000, '\0');
  // i * 7 alone repeats every 256 bytes. The i / 251 term breaks that, so data taken 65536 bytes
  // too far on differs by 5 or 6 and is noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  t.put("big.bin", big);
  set_read_name(t.f, Text::from_cstr("big.bin"));
  std::vector<uint8_t> out(100000);
  // The last pair ends exactly at byte 200000, which must not count as reading past the end.
  for (auto [pos, n] : {std::pair{1000, 100000}, {60000, 30000}, {123, 1}, {199990, 10}}) {
    set_read_position(t.f, pos);
    ASSERT_EQ(read_bytes(t.f, out.data(), size_t(n)), size_t(n)) << pos;
    EXPECT_EQ(std::memcmp(out.data(), big.data() + pos, size_t(n)), 0) << pos;
    EXPECT_EQ(t.f.read_pos, pos + n);
  }
  EXPECT_FALSE(t.f.error);
  set_read_position(t.f, 199995);
  // Only 200000 - 199995 = 5 bytes are left: the count is short and the flag is set.
  EXPECT_EQ(read_bytes(t.f, out.data(), 10), 5u);
  EXPECT_TRUE(t.f.error);
  // Single bytes after a bulk read come from the same window.
  t.f.error = false;
  set_read_position(t.f, 150000);
  EXPECT_EQ(read_byte(t.f), uint8_t(big[150000]));
  set_read_position(t.f, 149990);  // a short step back stays inside the window
  EXPECT_EQ(read_byte(t.f), uint8_t(big[149990]));
  EXPECT_LE(t.f.read_start, 149990);
}

TEST(FileIo, SizeFunctionFlushesAndCommandCutsOrExtends) {
  Files t;
  set_write_name(t.f, Text::from_cstr("size.bin"));
  set_read_name(t.f, Text::from_cstr("size.bin"));
  write_bytes(t.f, reinterpret_cast<const uint8_t*>("12345"), 5);
  // The reader names the same file, so the five pending bytes have to be written before the size
  // is taken.
  EXPECT_EQ(read_file_size(t.f), 5);
  // 2.4 is rounded to 2 and cuts the file; the 4 below extends it again with zeros, not with the
  // old "34".
  set_write_file_size(t.f, 2.4);
  EXPECT_EQ(t.on_disk("size.bin"), "12");
  set_write_file_size(t.f, 4);
  EXPECT_EQ(t.on_disk("size.bin"), std::string("12\0\0", 4));
  // A size past the 32-bit positions is refused rather than taken as 0.
  set_write_file_size(t.f, 1e12);
  EXPECT_TRUE(t.f.error);
  EXPECT_EQ(t.on_disk("size.bin").size(), 4u);
}

TEST(FileIo, SixteenBitTextsGoThroughTheCodePage) {
  Files t;
  // The code page is not part of t, so the test sets 1252 at its end to keep 1250 from reaching
  // later tests in the same process.
  set_text_code_page(1250, 5);
  set_write_name(t.f, Text::from_cstr("cz.txt"));
  t.f.unicode = true;
  write_text(t.f, TextLayout::line, Text::from_cstr("\x8a\xe8"));  // S and c with carons
  close_files(t.f);
  // 0x8A becomes U+0160 and 0xE8 becomes U+010D, each stored low byte first, followed by a 16-bit
  // CR and LF. The low byte of U+010D equals CR, so reading the line back works only if whole
  // 16-bit units are compared.
  EXPECT_EQ(t.on_disk("cz.txt"), std::string("\x60\x01\x0d\x01\x0d\x00\x0a\x00", 8));
  set_read_name(t.f, Text::from_cstr("cz.txt"));
  EXPECT_EQ(std::string(read_text(t.f, TextLayout::line).view()), "\x8a\xe8");
  set_text_code_page(1252, 9);
}

TEST(FileIo, SignalFlushWritesOnlyThePendingBytes) {
  Files t;
  set_write_name(t.f, Text::from_cstr("sig.bin"));
  write_bytes(t.f, reinterpret_cast<const uint8_t*>("abcdef"), 6);
  flush_pending_for_signal(t.f);
  EXPECT_EQ(t.on_disk("sig.bin"), "abcdef");
  // Repeating it, as a second signal during the flush would, changes nothing.
  flush_pending_for_signal(t.f);
  close_files(t.f);
  EXPECT_EQ(t.on_disk("sig.bin"), "abcdef");
}

// Values out of range go to the nearest limit, except for int32, where 3e9 gives INT32_MIN. Halves
// go to the even neighbour (2.5 to 2, 3.5 to 4), but uint32 adds 0.5 and truncates, so 2.5 gives
// 3.
TEST(FileValues, Encodings) {
  struct Case {
    NumberCoding c;
    double v;
    int64_t want;
  } cases[] = {
      {NumberCoding::uint8, 300, 255},          {NumberCoding::uint8, -3, 0},
      {NumberCoding::uint8, 2.5, 2},            {NumberCoding::uint8, 3.5, 4},
      {NumberCoding::int8, -128.4, -128},       {NumberCoding::int8, 1e300, 127},
      {NumberCoding::uint16, -1, 0},            {NumberCoding::int16, 70000, 32767},
      {NumberCoding::int24, -9e6, -8388608},    {NumberCoding::uint24, 2e7, 16777215},
      {NumberCoding::int32, 3e9, INT32_MIN},    {NumberCoding::int32, -2.5, -2},
      {NumberCoding::uint32, 5e9, 4294967295},  {NumberCoding::uint32, 0.49, 0},
      {NumberCoding::uint32, 2.5, 3},           // + 0.5 truncated, not ties to even
      {NumberCoding::int16, NAN, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded_integer(c.c, c.v), c.want) << int(c.c) << " " << c.v;
}

}  // namespace
}  // namespace velmo
