/*
 * Checks the steps that turn a user's environment into runtime state: picking a language row,
 * seeding and stepping the random generator, parsing run options, reading INI text and translating
 * between Windows and POSIX paths. The tests call the functions directly with literal input and
 * compare exact results. Parsed settings also feed make_drive_map in the path test, which in
 * addition changes the process environment and depends on a file of the host system.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "files/path_map.hpp"
#include "runtime/language.hpp"
#include "runtime/options.hpp"
#include "runtime/random.hpp"
#include "runtime/settings.hpp"
#include "runtime/startup.hpp"

namespace velmo {
namespace {

TEST(Language, ChoiceFromSettingOrUserLanguage) {
  // A configured value of 0 stands for no setting. start_row is an index into kLanguageTable while
  // current_id is the id stored in that row, so id 7 is found at row 3. For 0x407 the low byte is
  // 0x07, which leads to the same row.
  struct Case {
    int32_t configured, user;
    int start_row, current_id, code_page;
  } cases[] = {
      {0, 7, 3, 7, 1252},    // German user, no setting
      {0, 17, 5, 9, 1252},   // Japanese is not in the table: English row 5
      {5, 7, 1, 5, 1250},    // the setting wins over the user's language
      {0, 0x407, 3, 7, 1252},// only the low 8 bits of a full language id count
      {99, 7, 5, 9, 1252},   // a setting that names no row leaves row 5
      {21, 9, 14, 21, 1250}, // Polish
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps a fallback to row 5 from being hidden by the row an
    // earlier case chose.
    RuntimeState rt;
    choose_language(rt, c.configured, c.user);
    EXPECT_EQ(rt.language.start_index, c.start_row) << c.configured << "/" << c.user;
    EXPECT_EQ(rt.language.current_index, c.start_row);
    EXPECT_EQ(rt.language.current_id, c.current_id);
    EXPECT_EQ(rt.language.code_page, c.code_page);
    EXPECT_EQ(rt.language.current_charset, charset_of_code_page(c.code_page));
  }
}

// The region and encoding suffixes do not affect the id, and 0 means that the name tells no
// language. An id may come back without having a table row: Japanese gives 17 here, and
// choose_language then falls back to row 5.
TEST(Language, LocaleNames) {
  EXPECT_EQ(language_id_of_locale("de_DE.UTF-8"), 7);
  EXPECT_EQ(language_id_of_locale("cs_CZ"), 5);
  EXPECT_EQ(language_id_of_locale("sk"), 27);
  EXPECT_EQ(language_id_of_locale("C"), 0);
  EXPECT_EQ(language_id_of_locale("POSIX"), 0);
  EXPECT_EQ(language_id_of_locale(""), 0);
  EXPECT_EQ(language_id_of_locale("ja_JP.UTF-8"), 17);
}

TEST(Language, TableRowsAndCharsets) {
  EXPECT_EQ(kLanguageTable[0].id, 2);
  EXPECT_EQ(kLanguageTable[22].id, 31);
  EXPECT_EQ(kLanguageTable[22].charset, 162);
  // The charset is stored in each row although it follows from the code page, so a row edited in
  // only one of the two columns fails here, with its id printed.
  for (const LanguageRow& r : kLanguageTable) EXPECT_EQ(r.charset, charset_of_code_page(r.code_page)) << r.id;
  EXPECT_EQ(charset_of_code_page(1256), 178);
  EXPECT_EQ(charset_of_code_page(437), 1);
  EXPECT_STREQ(kLanguageTable[3].messages->cancel, "Abbrechen");
  EXPECT_STREQ(kLanguageTable[2].messages->cancel, "Cancel");  // Danish shows the English set
}

// Each step computes state * 214013 + 2531011 modulo 2^32 and returns the new state divided by
// 2^32, which keeps the result at or above 0 and below 1.
TEST(Random, GeneratorAndSeed) {
  RandomState r{0};
  double a = random_step(r);
  EXPECT_EQ(r.state, 2531011u);
  EXPECT_DOUBLE_EQ(a, 2531011.0 / 4294967296.0);
  // The largest state acts as -1 modulo 2^32, so the next one is 2531011 - 214013 = 2316998.
  r.state = 0xFFFFFFFFu;
  double b = random_step(r);
  EXPECT_EQ(r.state, uint32_t(0xFFFFFFFFu * 214013u + 2531011u));
  EXPECT_GE(b, 0.0);
  EXPECT_LT(b, 1.0);
  // Same minute, second, millisecond and day: the same seed; a millisecond apart: another.
  EXPECT_EQ(random_seed(12, 34, 567, 8), random_seed(12, 34, 567, 8));
  EXPECT_NE(random_seed(12, 34, 567, 8), random_seed(12, 34, 568, 8));
  // Unsigned arithmetic makes the wraparound well defined: 2844 * 486875 = 1384672500, the day
  // term wraps to 1032334248, and the seed is their difference, 352338252.
  EXPECT_EQ(random_seed(1, 2, 3, 4), uint32_t((1u * 2567 + 2 * 137 + 3) * 486875u - 4u * 1331825386u));
}

// parse_run_options returns an error text, empty on success. The first word that is neither an
// option nor an option's value is the program, and everything after it goes to the program unread,
// even if it starts with dashes.
TEST(Options, RunOptionsAndProgramArguments) {
  RunOptions o;
  ASSERT_EQ(parse_run_options({"--headless", "--max-ticks", "10", "--snapshot", "5:a.png", "--snapshot",
                               "exit:b.png", "prog.vel", "--not-an-option", "x"},
                              o, false),
            "");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(*o.max_ticks, 10);
  ASSERT_EQ(o.snapshots.size(), 2u);
  EXPECT_EQ(o.snapshots[0].tick, 5);
  // The word exit in place of a tick number is stored as -1.
  EXPECT_EQ(o.snapshots[1].tick, -1);
  EXPECT_EQ(o.program, "prog.vel");
  EXPECT_EQ(o.args, (std::vector<std::string>{"--not-an-option", "x"}));

  RunOptions bad;
  EXPECT_NE(parse_run_options({"--max-ticks", "ten", "p"}, bad, false), "");
  EXPECT_NE(parse_run_options({"--bogus", "p"}, bad, false), "");
  // With false as the last argument a missing program is an error; the packed case below passes
  // true and succeeds without one.
  EXPECT_NE(parse_run_options({"--headless"}, bad, false), "");
  EXPECT_NE(parse_run_options({"--snapshot", "5", "p"}, bad, false), "");
  EXPECT_NE(parse_run_options({"--zoom", "0", "p"}, bad, false), "");
  EXPECT_NE(parse_run_options({"--zoom", "17", "p"}, bad, false), "");
  RunOptions zoomed;
  ASSERT_EQ(parse_run_options({"--headless", "--zoom", "3", "p"}, zoomed, false), "");
  EXPECT_EQ(zoomed.zoom, 3);
  RunOptions packed;
  EXPECT_EQ(parse_run_options(split_option_words("--headless  --command-line \"a b\""), packed, true), "");
  EXPECT_EQ(*packed.command_line, "a b");
}

TEST(Options, ComposedCommandLineQuotesWhereNeeded) {
  // A word is quoted only if it contains a space or a quote, and a quote inside it is doubled.
  EXPECT_EQ(compose_command_line("Z:\\p.vel", {"a", "b c", "x\"y"}), "Z:\\p.vel a \"b c\" \"x\"\"y\"");
  EXPECT_EQ(compose_command_line("Z:\\my games\\p.vel", {}), "\"Z:\\my games\\p.vel\"");
}

// A key below a section header is looked up as section.key, and key lookup ignores case. Comments
// and lines without an equals sign are passed over without losing the rest.
TEST(Settings, IniValues) {
  Settings s = parse_settings("; comment\nLanguage = 7\n[drives]\nD = /media/usb/\nbad line\n");
  EXPECT_EQ(*s.get_integer("language"), 7);
  EXPECT_EQ(*s.get("drives.D"), "/media/usb/");
  EXPECT_FALSE(s.get("missing"));
  EXPECT_FALSE(parse_settings("Language=seven").get_integer("Language"));
}

TEST(PathMap, WindowsAndPosixForms) {
  // Set before the map is made because the C: drive is expected at velmo/drive_c below this
  // directory. The variable stays changed for later tests in the same process.
  setenv("XDG_DATA_HOME", "/home/kid/.local/share", 1);
  DriveMap m = make_drive_map(parse_settings("[drives]\nD=/media/usb\n"));
  EXPECT_EQ(windows_path(m, "/tmp/game.vel"), "Z:\\tmp\\game.vel");
  // This path also lies under Z:, which maps the root, but the deeper C: directory wins.
  EXPECT_EQ(windows_path(m, "/home/kid/.local/share/velmo/drive_c/Games/a.txt"), "C:\\Games\\a.txt");
  EXPECT_EQ(windows_path(m, "/media/usb"), "D:\\");
  EXPECT_EQ(posix_path(m, "D:\\x\\y.txt", "Z:\\tmp"), "/media/usb/x/y.txt");
  EXPECT_EQ(posix_path(m, "y.txt", "Z:\\tmp"), "/tmp/y.txt");
  // A leading backslash without a drive letter takes the drive of the current directory, here Z:,
  // and ignores its folder.
  EXPECT_EQ(posix_path(m, "\\etc\\hosts", "Z:\\tmp"), "/etc/hosts");
  EXPECT_EQ(posix_path(m, "Z:\\ETC\\HOSTS", "Z:\\"), "/etc/hosts");  // found ignoring case
}

}  // namespace
}  // namespace velmo
