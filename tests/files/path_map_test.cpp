/*
 * Checks the translation between Windows paths and host paths, wildcard matching, and the split of
 * a path into parent and leaf. full_windows_path works on strings alone, while host_path needs a
 * drive map and real folders, because it looks up the spelling of names on disk. An empty string
 * stands for a refused path.
 */
#include "files/path_map.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velmo {
namespace {

// Slashes become backslashes, the drive letter becomes upper case, and a closing backslash is
// dropped except at a root. A colon is accepted only after a leading drive letter.
TEST(PathMap, FullWindowsPaths) {
  struct Case {
    const char* path;
    const char* current;
    const char* want;  // "" = refused
  } cases[] = {
      {"a.txt", "C:\\Games", "C:\\Games\\a.txt"},
      {"sub/b.txt", "C:\\Games", "C:\\Games\\sub\\b.txt"},
      {"\\x\\y", "D:\\Games", "D:\\x\\y"},
      {"..\\..\\..\\up", "C:\\a\\b", "C:\\up"},          // never above the root
      {".\\a\\.\\b\\..\\c\\", "C:\\", "C:\\a\\c"},
      {"e:\\Data", "C:\\", "E:\\Data"},
      {"c:rel", "C:\\Games", "C:\\Games\\rel"},           // the current folder of the current drive
      {"d:rel", "C:\\Games", "D:\\rel"},
      {"C:", "C:\\Games", "C:\\Games"},
      {"Z:\\", "C:\\", "Z:\\"},
      {"\\\\server\\share\\x", "C:\\", ""},
      {"a<b", "C:\\", ""},
      {"a|b", "C:\\", ""},
      {"x\\a:b", "C:\\", ""},
      {"a:b", "C:\\", "A:\\b"},                         // drive A, relative
      {"a*b", "C:\\", ""},
      {"", "C:\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(full_windows_path(c.path, c.current), c.want) << c.path;
  // The third argument lets wildcards through; without it "a*b" is refused above.
  EXPECT_EQ(full_windows_path("*.txt", "C:\\a", true), "C:\\a\\*.txt");
  // 259 characters fit, 260 do not.
  const std::string folder = "C:\\" + std::string(250, 'x');
  // The folder has 3 + 250 = 253 characters; a backslash and five more make 259. Windows' limit of
  // 260 includes the terminating zero.
  EXPECT_EQ(full_windows_path("abcde", folder).size(), 259u);
  EXPECT_EQ(full_windows_path("abcdef", folder), "");
}

TEST(PathMap, HostPathsLookUpCaseAndRefuseUnknownDrives) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("velmo_path_map_" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "Games" / "Level");
  std::ofstream(root / "Games" / "Level" / "Map.TXT") << "x";
  // The setting ends in a slash on purpose: the results below must carry neither a doubled nor a
  // trailing one.
  DriveMap m = make_drive_map(parse_settings("[drives]\nG = " + root.string() + "/\n"));
  EXPECT_EQ(host_path(m, "G:\\games\\LEVEL\\map.txt"), (root / "Games" / "Level" / "Map.TXT").string());
  // A new name keeps its spelling inside the existing folder found ignoring case.
  EXPECT_EQ(host_path(m, "G:\\GAMES\\New.txt"), (root / "Games" / "New.txt").string());
  EXPECT_EQ(host_path(m, "G:\\"), root.string());
  EXPECT_EQ(host_path(m, "Q:\\x"), "");
  EXPECT_EQ(posix_path(m, "Q:\\x", "G:\\"), "");
  EXPECT_EQ(windows_path(m, (root / "Games").string()), "G:\\Games");
  EXPECT_EQ(windows_path(m, root.string() + "/"), "G:\\");
  std::filesystem::remove_all(root);
}

TEST(PathMap, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "readme", true},   {"*.*", "a.b.c", true},   {"*.TXT", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false}, {"a?c", "abc", true}, {"a?c", "ac", false},
      {"*", ".hidden", true},    {"x*y*z", "xAAyBBz", true}, {"x*y*z", "xAAyBB", false},
      {"data.*", "data", true},  {"", "a", false},
  };
  // "*.*" also matches a name without a dot, and "data.*" matches plain "data". A '?' needs
  // exactly one character, so "a?c" fails on "ac".
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PathMap, ParentAndLeaf) {
  EXPECT_EQ(windows_parent("C:\\a\\b.txt"), "C:\\a");
  // The root keeps its backslash, since "C:" alone would mean the current folder of that drive.
  EXPECT_EQ(windows_parent("C:\\b.txt"), "C:\\");
  EXPECT_EQ(windows_leaf("C:\\a\\b.txt"), "b.txt");
}

}  // namespace
}  // namespace velmo
