// The builder's checking pass: each mistake a beginner makes, as a source snippet, with
// the message it gets (text, line, column, error or warning).
#include "authoring/checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/builder.hpp"
#include "authoring/decompiler.hpp"

namespace velmo {
namespace {

// The globals, functions and media every snippet may use; the snippet is main's body,
// starting on line kFirst.
const char* kHead =
    "pictures\n"                  // 1
    "  sky fill 80\n"             // 2
    "sounds\n"                    // 3
    "  boing empty\n"             // 4
    "global\n"                    // 5
    "  real score = 0\n"          // 6
    "  text name = \"Kid\"\n"     // 7
    "  sound boing_sound = boing\n"  // 8
    "function main\n"             // 9
    "  do\n";                     // 10
constexpr int kFirst = 11;
// Closes main's body, since `function` in column 1 ends the indented block. It follows the
// snippet, so its length never shifts a line number the cases expect. `go` has one Number
// parameter for the argument cases, and `nothing` has no `oparam`, which is what the case of a
// function without a result relies on.
const char* kTail =
    "function go\n"
    "  iparam\n"
    "    real direction = 0\n"
    "  do\n"
    "    character0_dir direction\n"
    "function nothing\n"
    "  do\n"
    "    wait\n";

// One snippet with the first message it must draw. The line counts from 0 within the snippet,
// while the column counts from 1 and includes the indentation.
struct Case {
  const char* what;
  const char* body;  // main's statements, each line indented by four spaces
  int line;          // relative to the snippet's first line (0)
  // Points at the offending word, not at the start of its statement. In `    score = "one more"`
  // four spaces, `score`, a space, `=` and another space fill columns 1 to 12, so the quote stands
  // in 13. For a value in parentheses it is the name after the parenthesis: `(add score 1)` starts
  // in 5 and is reported in 6.
  int column;
  // Also the expected result of the build: a warning leaves the program buildable, an error does
  // not.
  bool warning;
  // Searched for inside the full message, so an entry may leave out the beginning or the end of a
  // long one.
  const char* message;  // a part of the message
};

// The snippets may use only names that `kHead`, `kTail` or the language itself provide; another
// unknown name could be reported in place of the mistake meant. Just the first message is
// compared, so a snippet may draw further ones after it.
const Case kCases[] = {
    // Values of the wrong kind.
    {"text into a number", "    score = \"one more\"\n", 0, 13, false,
     "`score` is a variable holding a Number, so its new value must be one, but `\"one more\"` is a Text"},
    {"number as a caption", "    caption_text 42\n", 0, 18, false,
     "`caption_text` needs a Text, but `42` is a Number: a text is written in quotes (\"42\"), and `text_format` "
     "turns a number into one"},
    {"a number variable as a text", "    status_text score\n", 0, 17, false,
     "`status_text` needs a Text, but `score` is a Number: `text_format` turns a number into one, as in "
     "`(text_format score)`"},
    {"text as a position", "    posx \"seven\"\n", 0, 10, false,
     "`posx` needs a Number, but `\"seven\"` is a Text: numbers are written without quotes (7, -2.5); `text_to_num` "
     "reads a number from a text"},
    {"quoted number in a sum", "    score = (add score \"1\")\n", 0, 24, false,
     "every operand of `add` must be a Number, but `\"1\"` is a Text: write the number without quotes, 1"},
    {"number as a condition", "    if\n      if_cond score\n      then\n        wait\n", 1, 15, false,
     "`if_cond` needs a Logic value, but `score` is a Number: compare it to get one, as in `(eq score 1)`"},
    {"argument of the wrong kind", "    go direction=\"left\"\n", 0, 18, false,
     "parameter `direction` of `go` holds a Number, but `\"left\"` is a Text"},
    {"a function without a result as a value", "    score = (nothing)\n", 0, 14, false,
     "function `nothing` gives no Number"},
    {"an argument without its parameter's name", "    go 3\n", 0, 8, false,
     "function `go` reads only arguments that name their parameter: `3` is never used"},
    // Statements and values in each other's place.
    {"a statement as a value", "    score = (wait)\n", 0, 14, false, "but `wait` is a statement: it gives no value"},
    {"a value as a statement", "    (add score 1)\n", 0, 6, false,
     "`add` gives a Number, but a line of a body must be a statement"},
    {"a property set where its value is needed", "    score = (posx 3)\n", 0, 14, false,
     "with `3` below it, `posx` is the statement that sets it, so it gives no value; as a Number it is `posx` alone"},
    {"a case branch without a value", "    case\n      case_expr score\n      case_on\n        wait\n", 2, 7, true,
     "`case_on` has no `case_equ`: no value leads to it, so it never runs"},
    {"a variable alone", "    score\n", 0, 5, false, "a line with only `score` does nothing: to change it, write `score = NUMBER`"},
    {"a declaration among statements", "    real x = 5\n", 0, 5, false,
     "a declaration (`real x`) cannot stand among statements"},
    {"a property without its sprite", "    sprite_x 5\n", 0, 5, false,
     "`sprite_x` is a property of a sprite variable: write it after the variable's name, as in `hero.x`"},
    {"a part out of place", "    then\n      wait\n", 0, 5, false, "`then` is a part of `if`: it belongs directly below"},
    // Structure.
    {"while without while_body", "    while\n      while_cond true\n      wait\n", 2, 7, false,
     "`wait` stands right below `while`, which runs only the statements of its parts: this line never runs. Put it "
     "below `while_body`"},
    {"while with its condition on its line", "    while (key_test vk_right)\n      while_body\n        wait\n", 0, 12,
     false,
     "`while` reads a Logic value only from its `while_cond`: `key_test` here is never used. Write it as "
     "`while_cond (key_test ...)`"},
    {"if with its condition on a line of its own", "    if\n      (key_test vk_left)\n      then\n        wait\n", 1, 8,
     false, "`if` reads a Logic value only from its `if_cond`: `key_test` here is never used"},
    {"a sound where its part should be", "    sound_play boing_sound\n", 0, 16, false,
     "`sound_play` reads a Sound only from its `sound_play_sound`: `boing_sound` here is never used"},
    {"while without while_cond", "    while\n      while_body\n        wait\n", 0, 5, true,
     "`while` has no `while_cond`: a missing condition counts as false, so the loop never runs"},
    {"if without then", "    if\n      if_cond (key_test vk_left)\n      wait\n", 2, 7, false,
     "`wait` stands right below `if`, which runs only the statements of its parts"},
    {"if with nothing to run", "    if\n      if_cond true\n", 0, 5, true, "`if` has no `then`: it runs nothing"},
    {"repeat without a count", "    repeat\n      while_body\n        wait\n", 0, 5, true, "`repeat` has no `repeat_count`"},
    {"then forgotten below if_cond", "    if\n      if_cond (key_test vk_left)\n        wait\n", 2, 9, false,
     "this line is indented below `if_cond`, which takes a Logic value, so it never runs: statements go below `then` "
     "or `else`"},
    {"a part another element has", "    while\n      while_cond true\n      then\n        wait\n", 2, 7, false,
     "`while` has no part `then`"},
    {"a line indented one space too far", "    posx 1\n     posy 1\n", 1, 6, false,
     "this line is indented below `posx`, which takes a Number, so it is never run: start it in column 5"},
    {"a line below an element that takes nothing", "    wait 1\n     posy 1\n", 1, 6, false,
     "this line is indented below `wait`"},
    {"one operand too many", "    posx 1 2\n", 0, 12, false, "`posx` takes a Number: `2` is left over and never used"},
    {"an operand missing", "    caption_text\n", 0, 5, false, "`caption_text` needs a Text: without it the line is dropped"},
    {"case values of another kind", "    case\n      case_expr score\n      case_on\n        case_equ \"one\"\n        wait\n",
     3, 18, false, "`case_equ` is compared with `case_expr`, a Number, so its value must be one, but `\"one\"` is a Text"},
    // Names.
    {"a misspelt key", "    if\n      if_cond (key_test vk_escape)\n      then\n        wait\n", 1, 25, false,
     "unknown name 'vk_escape' (did you mean `vk_esc`?)"},
    {"a misspelt command", "    sound_paly\n", 0, 5, false, "unknown name 'sound_paly' (did you mean `sound_play`?)"},
    {"a misspelt variable", "    scor = 1\n", 0, 5, false, "unknown name 'scor' (did you mean `score`?)"},
    {"a misspelt parameter", "    go directon=1\n", 0, 8, false,
     "function 'go' has no parameter 'directon' (did you mean `direction`?)"},
    {"a picture entry in a body", "    take_pos sky\n", 0, 14, false,
     "'sky' is an entry of the pictures section, not a variable: a body reaches media through variables. Declare one in "
     "global, as in `picture sky_picture = sky`"},
    {"a sound entry in a body", "    sound_play\n      sound_play_sound boing\n", 1, 24, false,
     "'boing' is an entry of the sounds section, not a variable"},
};

// The body must end with a line break, or the `function go` of `kTail` would be joined to the
// snippet's last line.
std::string source_of(const char* body) { return std::string(kHead) + body + kTail; }

// Builds each snippet inside the same surrounding program and compares the first message by kind,
// place and wording, both in its separate fields and in the printed text.
TEST(Checks, EachMistakeGetsItsMessage) {
  for (const Case& c : kCases) {
    ProgramImage img;
    SourceError err;
    std::vector<SourceError> messages;
    // The optional last argument collects errors and warnings alike, whereas `err` is compared
    // below only when the build fails.
    const bool built = build_program(source_of(c.body), "game.vsrc", img, err, &messages);
    // Guards the `front()` below, which is undefined on an empty vector. Being an ASSERT, it
    // leaves the whole test, so the cases after a silent one are not run.
    ASSERT_FALSE(messages.empty()) << c.what;
    const SourceError& m = messages.front();
    // The warning flag serves as the expected result: `repeat` without a count must build (true),
    // a Text assigned to `score` must not (false).
    EXPECT_EQ(built, c.warning) << c.what << ": " << m.text();
    EXPECT_EQ(m.warning, c.warning) << c.what << ": " << m.text();
    EXPECT_EQ(m.line, kFirst + c.line) << c.what << ": " << m.text();
    EXPECT_EQ(m.column, c.column) << c.what << ": " << m.text();
    EXPECT_NE(m.message.find(c.message), std::string::npos) << c.what << ": " << m.text();
    // `rfind` with position 0 can match only at the start, so this is a prefix test. For the first
    // case the text must begin with `game.vsrc:11:13: `.
    EXPECT_EQ(m.text().rfind("game.vsrc:" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": ", 0), 0u)
        << m.text();
    if (!built) {
      EXPECT_EQ(err.text(), m.text()) << c.what;  // the first error is the build's error
    }
  }
}

// Checks the pattern offered beside a message, with words such as NUMBER and LOGIC where a value
// belongs. No message list is passed here, so the form has to arrive through `err` alone.
TEST(Checks, MessagesShowTheExpectedForm) {
  ProgramImage img;
  SourceError err;
  ASSERT_FALSE(build_program(source_of("    go direction=\"left\"\n"), "g.vsrc", img, err));
  EXPECT_EQ(err.form, "go direction=NUMBER");
  ASSERT_FALSE(build_program(source_of("    score = \"x\"\n"), "g.vsrc", img, err));
  EXPECT_EQ(err.form, "score = NUMBER");
  // A statement directly below `while` is answered with the whole shape of the element, because
  // the cure is a missing part and not another value.
  ASSERT_FALSE(build_program(source_of("    while\n      while_cond true\n      wait\n"), "g.vsrc", img, err));
  EXPECT_EQ(err.form, "while\n  while_cond LOGIC\n  while_body\n    STATEMENTS");
  // In the printed text the form follows the message, one line each, behind `    | `. The form's
  // own indentation is kept after that prefix, so `while_cond` appears two columns further in than
  // `while`.
  EXPECT_NE(err.text().find("\n    | while\n    |   while_cond LOGIC\n    |   while_body\n    |     STATEMENTS"),
            std::string::npos)
      << err.text();
}

const char* kSpriteMover =
    "sprites\n"
    "  hero_sheet \"mouse.png\"\n"
    "    phases 4\n"
    "    directions 4\n"
    "    size 32 32\n"
    "global\n"
    "  sprite hero = 0\n"
    "function main\n"
    "  do\n"
    "    nudge s=hero\n"
    "function nudge\n"
    "  iparam\n"
    "    sprite s\n"
    "  do\n"
    "    s.x = (add s.x %s)\n"
    "    s.y = 2\n";

// Fills the `%s` with arbitrary source text, not only a comment. An argument may close the `add`
// itself and go on with more lines; it then ends in `#(`, so that the template's leftover `)`
// falls into a comment line. `snprintf` cuts off what exceeds 1023 characters, so a much longer
// template needs a larger buffer.
std::string mover(const char* comment) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, kSpriteMover, comment);
  return buf;
}

// Follows one warning through its life: given once, silenced by a comment with its name, and
// absent when the changed copy gets back to the caller or the board. Each variant is made from the
// same template by text substitution.
TEST(Checks, SpriteParameterChangedIsAWarningThatACommentSilences) {
  ProgramImage img;
  SourceError err;
  std::vector<SourceError> messages;
  const std::string file = VELMO_TEST_DATA "/../docs/tutorial/m.vsrc";  // beside mouse.png
  EXPECT_TRUE(build_program(mover("1"), file, img, err, &messages)) << err.text();
  // Both `s.x` and `s.y` are changed, yet a single message is expected. The ASSERT also protects
  // the `messages[0]` accesses that follow.
  ASSERT_EQ(messages.size(), 1u);  // once per parameter, not once per change
  EXPECT_TRUE(messages[0].warning);
  EXPECT_EQ(messages[0].name, "sprite-copy");
  EXPECT_EQ(messages[0].line, 15);
  EXPECT_EQ(messages[0].column, 5);
  EXPECT_NE(messages[0].message.find("`s` is a parameter, a copy of the sprite the caller passed"), std::string::npos);
  EXPECT_NE(messages[0].text().find("warning: "), std::string::npos);

  // Emptied before each build, so that the counts below speak of that build alone.
  messages.clear();
  // Expands to `s.x = (add s.x 1)   # ok: sprite-copy`, then a line `#()`, then the second change.
  // The comment stands on the line the warning is reported for.
  EXPECT_TRUE(build_program(mover("1)   # ok: sprite-copy\n#("), file, img, err, &messages));
  // The streamed part is evaluated only if the expectation fails, that is when the vector has an
  // element, so `messages[0]` is never read from an empty one.
  EXPECT_TRUE(messages.empty()) << messages[0].text();
  messages.clear();  // another warning's name silences nothing
  EXPECT_TRUE(build_program(mover("1)   # ok: empty-loop\n#("), file, img, err, &messages));
  EXPECT_EQ(messages.size(), 1u);
  messages.clear();  // inside a text it is no comment
  // The argument is a complete operand, so the template's own `)` closes the `add` and no `#(` is
  // needed. The marker lies between quotes and must be read as text.
  EXPECT_TRUE(build_program(mover("(text_len \"# ok: sprite-copy\")"), file, img, err, &messages));
  EXPECT_EQ(messages.size(), 1u);

  // The changed copy put back on the board is what the function is for.
  messages.clear();
  // Puts `hero = s` between the two changes. The copy is written back before `s.y` is set, and
  // still neither change is reported.
  EXPECT_TRUE(build_program(mover("1)\n    hero = s\n#("), file, img, err, &messages));
  EXPECT_TRUE(messages.empty()) << messages[0].text();
  // So is a copy given back as the result.
  messages.clear();
  std::string back = mover("1");
  // The search text includes `s.x` because main has a `  do` as well, and it comes first. Four
  // characters are replaced, just the `  do`, which returns after the new `oparam` block.
  // Declaring a sprite result is enough here: the body does not mention `moved`.
  back.replace(back.find("  do\n    s.x"), 4, "  oparam\n    sprite moved\n  do");
  EXPECT_TRUE(build_program(back, file, img, err, &messages)) << back;
  EXPECT_TRUE(messages.empty()) << messages[0].text();
  // A local sprite is a copy too.
  messages.clear();
  std::string with_local = mover("1");
  // The 22 characters are exactly the `iparam` line and the `sprite s` line with their line
  // breaks. A change to these lines in the template must be followed here.
  with_local.replace(with_local.find("  iparam\n    sprite s\n"), 22, "  sprite s = hero_sheet\n");
  // With `s` now local, `nudge` has no parameter left, so the argument must go from the call too;
  // otherwise the build would stop at an unknown parameter.
  with_local.replace(with_local.find("nudge s=hero"), 12, "nudge");
  EXPECT_TRUE(build_program(with_local, file, img, err, &messages)) << err.text() << with_local;
  ASSERT_EQ(messages.size(), 1u) << with_local;
  // Same warning, but the wording names where the copy comes from: the sprite the variable starts
  // as, not one passed by a caller.
  EXPECT_NE(messages[0].message.find("`s` is a local variable, a copy of the sprite it starts as"), std::string::npos);
}

// Without `do`, statements land among declarations. What the message can say depends on the
// indentation of the first such line.
TEST(Checks, MissingDoIsReportedWhereItIsMissing) {
  struct Missing {
    const char* src;
    int line;
    const char* message;
  };
  // The sources are complete, so lines count from 1 without `kFirst`. A statement indented deeper
  // than the declaration above is reported as a line below a declaration; one at the same depth is
  // read as a declaration and its first word is refused. The third case has the deeper line under
  // a parameter of `iparam`.
  const Missing cases[] = {
      {"function main\n  real key = 0\n    key = 5\n    wait\n", 3,
       "this line is indented below a declaration: is `do` missing above it?"},
      {"function main\n  real key = 0\n  key = 5\n  wait\n", 3, "'key' is not a declaration: is `do` missing above this line?"},
      {"function main\n  iparam\n    real n = 0\n      wait\n", 4, "is `do` missing above it?"},
  };
  for (const Missing& c : cases) {
    ProgramImage img;
    SourceError err;
    EXPECT_FALSE(build_program(c.src, "d.vsrc", img, err)) << c.src;
    EXPECT_EQ(err.line, c.line) << err.text();
    EXPECT_NE(err.message.find(c.message), std::string::npos) << err.text();
  }
}

// What the engine runs stays buildable: a program may switch the checks
// off, and elements written by id are as they stand.
TEST(Checks, UncheckedProgramsAndElementsByIdBuild) {
  // The same snippet is built with and without the switch, so the first, failing build proves that
  // it is the switch that lets the second pass.
  ProgramImage img;
  SourceError err;
  EXPECT_FALSE(build_program(source_of("    caption_text 42\n"), "u.vsrc", img, err));
  // The `program` section goes in front of `kHead` and moves the snippet down by two lines, which
  // does not matter as no position is checked here.
  EXPECT_TRUE(build_program("program\n  unchecked\n" + source_of("    caption_text 42\n"), "u.vsrc", img, err))
      << err.text();
  // No `unchecked` here: an element given by number may have a statement below it while the checks
  // stay on for the rest of the program.
  EXPECT_TRUE(build_program(source_of("    @999\n      wait\n"), "u.vsrc", img, err)) << err.text();
}

// When the suggested name is an element, the message also carries that element's form, so that the
// reader sees its parts along with the spelling.
TEST(Checks, MisspeltElementShowsHowItIsWritten) {
  ProgramImage img;
  SourceError err;
  EXPECT_FALSE(build_program(source_of("    whlie\n"), "w.vsrc", img, err));
  EXPECT_EQ(err.message, "unknown name 'whlie' (did you mean `while`?)");
  EXPECT_EQ(err.form, "while\n  while_cond LOGIC\n  while_body\n    STATEMENTS");
  // `err` still holds the `while` form of the build before, so the empty form expected next also
  // shows that a new error does not keep the old one's.
  EXPECT_FALSE(build_program(source_of("    scor = 1\n"), "w.vsrc", img, err));
  EXPECT_EQ(err.form, "");  // a variable: no element's form
}

// The whole text is compared, so nothing may follow the suggestion. The column is that of the
// misspelt entry after the `=`: 15 for `gras`, 13 for `jmup`, as `sound` is two letters shorter
// than `picture`.
TEST(Checks, MisspeltMediaEntriesInDeclarations) {
  ProgramImage img;
  SourceError err;
  EXPECT_FALSE(build_program("pictures\n  grass fill 80\nglobal\n  picture p = gras\nfunction main\n", "p.vsrc", img, err));
  EXPECT_EQ(err.text(), "p.vsrc:4:15: no picture is named 'gras' (did you mean `grass`?)");
  EXPECT_FALSE(build_program("sounds\n  jump empty\nglobal\n  sound s = jmup\nfunction main\n", "p.vsrc", img, err));
  EXPECT_EQ(err.text(), "p.vsrc:4:13: no sound is named 'jmup' (did you mean `jump`?)");
}

// Unlike the messages above, this one gives a line but no column, hence `s.vsrc:1: ` directly
// before the wording.
TEST(Checks, MisspeltSection) {
  ProgramImage img;
  SourceError err;
  EXPECT_FALSE(build_program("fucntion main\n  do\n    wait\n", "s.vsrc", img, err));
  EXPECT_NE(err.text().find("s.vsrc:1: unknown section 'fucntion' (did you mean `function`?)"), std::string::npos)
      << err.text();
}

// A container whose elements the checks refuse (as another tool may write one) decompiles
// to a source marked unchecked, which builds into the same program; others are not marked.
TEST(Checks, DecompiledForeignProgramsAreMarkedUnchecked) {
  // `foreign` plays the part of a container from another tool: it holds a Number as a caption,
  // which the checks refuse. `ours` differs only in quoting the 42, so its elements pass.
  ProgramImage foreign, ours;
  SourceError err;
  ASSERT_TRUE(build_program("program\n  unchecked\n" + source_of("    caption_text 42\n"), "f.vsrc", foreign, err));
  std::string error;
  const std::string text = decompile_program(foreign, error);
  ASSERT_EQ(error, "");
  // The line break and the two spaces make sure that the word is found as an entry of its own
  // line, not inside a text.
  EXPECT_NE(text.find("\n  unchecked"), std::string::npos) << text;
  EXPECT_EQ(rebuilt_difference(foreign, text), "");
  ASSERT_TRUE(build_program(source_of("    caption_text \"42\"\n"), "o.vsrc", ours, err)) << err.text();
  const std::string plain = decompile_program(ours, error);
  // The bare word is searched for here, which is the stricter test for absence; no name or text in
  // `source_of` contains it.
  EXPECT_EQ(plain.find("unchecked"), std::string::npos) << plain;
}

// The whole result is compared, so weaker candidates must be left out and not merely ranked lower:
// `vk_escape` also begins with `vk_e`, but only `vk_esc` may come back. `SCORE` finds `score`
// although all five letters differ in case, and a name close to nothing gives an empty list.
TEST(Checks, ClosestNames) {
  const std::vector<std::string> names = {"vk_esc", "vk_e", "sound_play", "sound_stop", "score", "while_body"};
  EXPECT_EQ(closest_names("vk_escape", names), std::vector<std::string>{"vk_esc"});
  EXPECT_EQ(closest_names("sound_paly", names), std::vector<std::string>{"sound_play"});
  EXPECT_EQ(closest_names("SCORE", names), std::vector<std::string>{"score"});
  EXPECT_EQ(closest_names("while_bdy", names), std::vector<std::string>{"while_body"});
  EXPECT_TRUE(closest_names("dragon", names).empty());
  // No candidates give an empty string, and otherwise the result starts with its own space, so
  // callers can append it to a message without testing the list first.
  EXPECT_EQ(did_you_mean({}), "");
  EXPECT_EQ(did_you_mean({"a", "b"}), " (did you mean `a` or `b`?)");
}

}  // namespace
}  // namespace velmo
