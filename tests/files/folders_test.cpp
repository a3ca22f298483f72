#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include "files/aliases.hpp"
#include "files/folders.hpp"
#include "files/path_map.hpp"
#include "files/programs.hpp"
#include "values/codepage.hpp"

namespace velmo {
namespace {

TEST(Aliases, IniKeepsTheRestOfTheFile) {
  const std::string ini = "; display names\n[LANGID 7]\nA.TXT = Erste\n\n[LANGID 9]\nb.txt=Second\n";
  EXPECT_EQ(ini_get(ini, "langid 7", "a.txt").value_or("?"), "Erste");
  EXPECT_EQ(ini_get(ini, "LANGID 9", "a.txt").value_or("none"), "none");
  EXPECT_FALSE(ini_get(ini, "LANGID 5", "a.txt"));
  const std::string value = "First";
  // Replaced in place; added at the end of its section; a new section at the end.
  EXPECT_EQ(ini_set(ini, "LANGID 7", "a.txt", &value),
            "; display names\n[LANGID 7]\na.txt=First\n\n[LANGID 9]\nb.txt=Second\n");
  EXPECT_EQ(ini_set(ini, "LANGID 7", "c.txt", &value),
            "; display names\n[LANGID 7]\nA.TXT = Erste\nc.txt=First\n\n[LANGID 9]\nb.txt=Second\n");
  EXPECT_EQ(ini_set(ini, "LANGID 5", "c.txt", &value), ini + "[LANGID 5]\nc.txt=First\n");
  EXPECT_EQ(ini_set(ini, "LANGID 9", "B.TXT", nullptr), "; display names\n[LANGID 7]\nA.TXT = Erste\n\n[LANGID 9]\n");
  EXPECT_EQ(ini_set("", "LANGID 9", "x", &value), "[LANGID 9]\r\nx=First\r\n");
  EXPECT_EQ(ini_set("[LANGID 9]", "LANGID 9", "x", &value), "[LANGID 9]\r\nx=First\r\n");
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The aliases file is replaced whole: a link planted at the name its writer once used for
// the new file is not followed, the file it points at keeps content and mode, and an
// existing aliases file keeps its mode.
TEST(Aliases, SettingReplacesTheFileWithoutFollowingPlantedLinks) {
  char t[] = "/tmp/velmo-aliases-XXXXXX";
  const std::string top = ::mkdtemp(t), games = top + "/games", outside = top + "/precious";
  ::mkdir(games.c_str(), 0755);
  std::ofstream(outside) << "keep me";
  ::chmod(outside.c_str(), 0600);
  ASSERT_EQ(::symlink(outside.c_str(), (games + "/ALIASES.INI.velmo-new").c_str()), 0);
  DriveMap m = make_drive_map(parse_settings("[drives]\nG = " + games + "\n"));
  FilesState f;
  f.drives = &m;
  f.current = "G:\\";
  f.write_name = text_from_utf8("G:\\LEVEL1.DAT");
  f.read_name = f.write_name;
  file_alias_set(f, 9, text_from_utf8("First level"));
  EXPECT_FALSE(f.error);
  EXPECT_EQ(slurp(games + "/ALIASES.INI"), "[LANGID 9]\r\nLEVEL1.DAT=First level\r\n");
  EXPECT_EQ(bytes_to_utf8(file_alias_get(f, 9, 9).view()), "First level");
  ::chmod((games + "/ALIASES.INI").c_str(), 0604);
  file_alias_set(f, 9, text_from_utf8("Level one"));
  EXPECT_FALSE(f.error);
  EXPECT_EQ(bytes_to_utf8(file_alias_get(f, 9, 9).view()), "Level one");
  struct stat st {};
  ASSERT_EQ(::lstat((games + "/ALIASES.INI").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(slurp(outside), "keep me");
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::system(("rm -rf '" + top + "'").c_str());
}

TEST(Programs, CommandLinesSplitAsWindowsProgramsSplitThem) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  \"C:\\Program Files\\x.exe\" \"a b\"", {"C:\\Program Files\\x.exe", "a b"}},
      {"p \\\\server\\x", {"p", "\\\\server\\x"}},     // backslashes without a quote stay
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},              // 2n backslashes: n, and the quote groups
      {"p a\\\"b", {"p", "a\"b"}},                      // 2n + 1: n and a quote
      {"p \"a\"\"b\"", {"p", "a\"b"}},                  // "" inside quotes
      {"p \"\"", {"p", ""}},
      {"p\ta\t", {"p", "a"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_windows_command_line(c.line), c.want) << c.line;
}

// The current drive's facts come from the file system mounted at its folder.
TEST(Folders, DriveFactsFromTheMountedFileSystem) {
  struct statfs sf {};
  if (::statfs("/dev/shm", &sf) != 0 || sf.f_type != 0x01021994) GTEST_SKIP() << "/dev/shm is not a tmpfs";
  DriveMap m = make_drive_map(parse_settings("[drives]\nR = /dev/shm\nM = /no/such/folder\n"));
  FilesState f;
  f.drives = &m;
  f.current = "R:\\";
  EXPECT_EQ(disk_type(f), 6);  // a RAM disk
  EXPECT_GT(disk_size(f), 0);
  EXPECT_GE(disk_size(f), disk_free(f));
  EXPECT_FALSE(f.error);
  EXPECT_EQ(disk_serial(f), 0);  // no block device: no serial
  EXPECT_TRUE(f.error);
  f.error = false;
  f.current = "M:\\";
  EXPECT_EQ(disk_type(f), 1);  // no such root
  EXPECT_EQ(disk_size(f), 0);
  EXPECT_TRUE(f.error);
}

}  // namespace
}  // namespace velmo
