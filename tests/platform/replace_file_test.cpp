#include "platform/replace_file.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmo {
namespace {

// A fresh folder per test, and a file outside it that an attacker would like overwritten.
struct Folder {
  std::string top, dir, outside;
  Folder() {
    char t[] = "/tmp/velmo-replace-XXXXXX";
    top = ::mkdtemp(t);
    dir = top + "/out";
    ::mkdir(dir.c_str(), 0755);
    outside = top + "/precious";
    put(outside, "keep me", 0600);
  }
  ~Folder() { std::system(("rm -rf '" + top + "'").c_str()); }

  static void put(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static mode_t mode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void outside_untouched() const {
    EXPECT_EQ(read(outside), "keep me");
    EXPECT_EQ(mode(outside) & 07777, 0600u);
  }
};

mode_t current_umask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

TEST(ReplaceFile, NewFilesTakeTheDefaultLessTheUmaskAndReplacedOnesKeepTheirMode) {
  struct Case {
    const char* label;
    int old_mode;  // -1: no file there before
    mode_t new_mode, want;
  } cases[] = {
      {"new output", -1, 0644, 0644 & ~current_umask()},
      {"new packed executable", -1, 0755, 0755 & ~current_umask()},
      {"replaced private file", 0600, 0644, 0600},
      {"replaced executable", 0751, 0644, 0751},
      {"replaced read-only file", 0444, 0755, 0444},
      {"set-id bits are not carried over", 04755, 0644, 0755},
  };
  for (const Case& c : cases) {
    Folder f;
    const std::string target = f.dir + "/game.vel";
    if (c.old_mode >= 0) Folder::put(target, "old", mode_t(c.old_mode));
    ASSERT_TRUE(replace_file(target, std::string_view("new content"), c.new_mode)) << c.label;
    EXPECT_EQ(Folder::read(target), "new content") << c.label;
    EXPECT_TRUE(S_ISREG(Folder::mode(target))) << c.label;
    EXPECT_EQ(Folder::mode(target) & 07777, c.want) << c.label;
    EXPECT_EQ(f.names(), std::vector<std::string>{"game.vel"}) << c.label << ": a temporary was left";
  }
}

// Links planted where the tools used to put their temporaries, at the name the temporary is
// to get, and at the target itself: none is followed, and the file they point at stays.
TEST(ReplaceFile, PlantedLinksAreNeverFollowed) {
  Folder f;
  const std::string target = f.dir + "/game.vel";
  const std::vector<std::string> planted = {
      target + ".tmp" + std::to_string(::getpid()),
      target + ".velmo-new",
      f.dir + "/ALIASES.INI.velmo-new",
  };
  for (const std::string& p : planted) ASSERT_EQ(::symlink(f.outside.c_str(), p.c_str()), 0);
  ASSERT_TRUE(replace_file(target, std::string_view("built")));
  EXPECT_EQ(Folder::read(target), "built");
  EXPECT_TRUE(S_ISREG(Folder::mode(target)));
  f.outside_untouched();

  // The temporary's own name, to a file that exists and to one that does not yet.
  const std::string missing = f.top + "/created-by-attacker";
  const std::string temp_to_file = f.dir + "/.game.vel.planted.new", temp_to_missing = f.dir + "/.game.vel.dangling.new";
  ASSERT_EQ(::symlink(f.outside.c_str(), temp_to_file.c_str()), 0);
  ASSERT_EQ(::symlink(missing.c_str(), temp_to_missing.c_str()), 0);
  for (const std::string& temp : {temp_to_file, temp_to_missing}) {
    NewFile n;
    errno = 0;
    EXPECT_FALSE(new_file_open_at(n, target, temp)) << temp;
    EXPECT_EQ(errno, EEXIST) << temp;
    EXPECT_FALSE(new_file_write(n, "x", 1));
    EXPECT_FALSE(new_file_commit(n));
  }
  f.outside_untouched();
  EXPECT_EQ(::access(missing.c_str(), F_OK), -1);
  EXPECT_EQ(Folder::read(target), "built");

  // A link at the target's name is replaced by the file, not written through.
  const std::string linked = f.dir + "/linked.vel";
  ASSERT_EQ(::symlink(f.outside.c_str(), linked.c_str()), 0);
  ASSERT_TRUE(replace_file(linked, std::string_view("mine")));
  EXPECT_TRUE(S_ISREG(Folder::mode(linked)));
  EXPECT_EQ(Folder::read(linked), "mine");
  EXPECT_EQ(Folder::mode(linked) & 07777, 0644 & ~current_umask());
  f.outside_untouched();
}

// A write that fails part way (the file size limit), a rename that cannot happen (a folder
// at the name) and an abandoned replacement all leave the old target and no temporary.
TEST(ReplaceFile, FailureLeavesTheOldFile) {
  Folder f;
  const std::string target = f.dir + "/game.vel";
  Folder::put(target, "old program", 0640);

  struct rlimit old_limit {};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = replace_file(target, std::vector<uint8_t>(65536, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(Folder::read(target), "old program");
  EXPECT_EQ(Folder::mode(target) & 07777, 0640u);
  EXPECT_EQ(f.names(), std::vector<std::string>{"game.vel"});

  const std::string folder = f.dir + "/sub";
  ::mkdir(folder.c_str(), 0755);
  Folder::put(folder + "/inside", "x", 0644);
  EXPECT_FALSE(replace_file(folder, std::string_view("over a folder")));
  EXPECT_EQ(Folder::read(folder + "/inside"), "x");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"game.vel", "sub"}));

  {
    NewFile n;
    ASSERT_TRUE(new_file_open(n, target));
    ASSERT_TRUE(new_file_write(n, "half", 4));
    new_file_abandon(n);
  }
  {
    NewFile n;  // dropped without a commit
    ASSERT_TRUE(new_file_open(n, target));
    ASSERT_TRUE(new_file_write(n, "half", 4));
  }
  EXPECT_EQ(Folder::read(target), "old program");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"game.vel", "sub"}));

  EXPECT_FALSE(replace_file(f.dir + "/no/such/folder/x.vel", std::string_view("x")));
  EXPECT_FALSE(replace_file(f.dir + "/", std::string_view("x")));
}

// Streams (captures seek back to their header) and published logs (a crash keeps them).
TEST(ReplaceFile, StreamsAndPublishedFiles) {
  Folder f;
  const std::string capture = f.dir + "/sound.wav", log = f.dir + "/run.input";
  Folder::put(capture, "old capture", 0600);
  {
    NewFile n;
    ASSERT_TRUE(new_file_open(n, capture));
    std::FILE* s = new_file_stream(n);
    ASSERT_NE(s, nullptr);
    std::fputs("HEAD body", s);
    std::fseek(s, 0, SEEK_SET);
    std::fputs("head", s);
    EXPECT_EQ(Folder::read(capture), "old capture");  // not there before the commit
    ASSERT_TRUE(new_file_commit(n));
  }
  EXPECT_EQ(Folder::read(capture), "head body");
  EXPECT_EQ(Folder::mode(capture) & 07777, 0600u);

  Folder::put(log, "old log", 0644);
  {
    NewFile n;
    ASSERT_TRUE(new_file_open(n, log));
    std::FILE* s = new_file_stream(n);
    ASSERT_TRUE(new_file_publish(n));
    std::fputs("0 key down a\n", s);
    std::fflush(s);
    EXPECT_EQ(Folder::read(log), "0 key down a\n");  // already in place while being written
    std::fputs("5 close\n", s);
  }  // dropped without a commit, as by a writer that ends early: what was written stays
  EXPECT_EQ(Folder::read(log), "0 key down a\n5 close\n");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"run.input", "sound.wav"}));
}

}  // namespace
}  // namespace velmo
