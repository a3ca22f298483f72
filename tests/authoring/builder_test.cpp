#include "authoring/builder.hpp"

#include <gtest/gtest.h>

#include "authoring/decompiler.hpp"
#include "authoring/image.hpp"
#include "loader/tree.hpp"

namespace velmo {
namespace {

ProgramImage build_ok(const std::string& src) {
  ProgramImage img;
  SourceError err;
  EXPECT_TRUE(build_program(src, "test.vsrc", img, err)) << err.text();
  return img;
}

const char* kProgram = R"(program
  languages 9 7 5
  default 9
global
  real counter = 5
  text greeting = "Hello \"kid\"\r\n" | 7:"Hallo Kind" | 5:"Ahoj dít\u011B"
  logic done = true
  list scores
    size 3
    index -1
    step 1
    real score = 2.5
    text label = "x"
function "My Game"
  real i = 0
  do
    console_out greeting
    console_out (text_format (add counter -1.5e-3))
    i = 3
    while
      while_cond (lt i 10)
      while_body
        i = (add i 1)
        break {off}
    sq x=(sub i 1) {bits=4}
    @999
function sq
  iparam
    real x = 0
  oparam
    real y = 0
  do
    y = (mul x x)
)";

TEST(Builder, DecompiledFormRebuildsByteForByte) {
  // \u011B is not a source escape: write the character itself.
  std::string src = kProgram;
  size_t at = src.find("\\u011B");
  src.replace(at, 6, "\xC4\x9B");
  ProgramImage img = build_ok(src);
  std::vector<uint8_t> first = write_image(img, kDefaultScrambleKey);

  std::string decompiled = decompile_program(img);
  ProgramImage again = build_ok(decompiled);
  EXPECT_EQ(write_image(again, kDefaultScrambleKey), first) << decompiled;

  // Reading the bytes back gives the same image, and so the same source.
  ProgramImage read;
  ASSERT_EQ(read_image(first, kDefaultScrambleKey, read), "");
  EXPECT_EQ(decompile_program(read), decompiled);
}

TEST(Builder, ScrambledTextsRoundTrip) {
  ProgramImage img = build_ok("program\n  scrambled\nfunction main\n  do\n    console_out \"abc\"\n");
  auto bytes = write_image(img, 0x5A);
  EXPECT_EQ(bytes[0], 'R');
  // The text is stored as key - byte.
  std::string stored(bytes.begin(), bytes.end());
  EXPECT_EQ(stored.find("abc"), std::string::npos);
  ProgramImage read;
  ASSERT_EQ(read_image(bytes, 0x5A, read), "");
  bool found = false;
  for (const auto& t : read.languages[0].texts) found |= t == "abc";
  EXPECT_TRUE(found);
}

TEST(Builder, ElementTreeShape) {
  ProgramImage img = build_ok("function main\n  do\n    if\n      if_cond true\n      then\n        break\n    break\n");
  // PROGRAM: body, if, if_cond, true, then, break, break
  ASSERT_EQ(img.program.size(), 7u);
  TreeShape t = tree_shape(img.program);
  EXPECT_EQ(t.size[0], 7);
  EXPECT_EQ(t.size[1], 5);
  EXPECT_EQ(t.parent[6], 0);
  EXPECT_EQ(t.parent[5], 4);
  EXPECT_EQ(img.program[1].id, 2);
  EXPECT_EQ(img.program[0].ref_block, kRefLocal);
  // The main function is LOCAL element 0 and its body is PROGRAM element 0.
  EXPECT_EQ(img.local[0].data_block, kProgramBuffer);
  EXPECT_EQ(img.local[0].data_index, 0);
}

TEST(Builder, NumberLiteralsBecomeCharacterElements) {
  ProgramImage img = build_ok("function main\n  do\n    return_code -2.5e3\n");
  std::vector<int32_t> ids;
  for (const Element& e : img.program) ids.push_back(e.id);
  // body, return_code, num, '-', '2', '.', '5', 'E', '3'
  EXPECT_EQ(ids, (std::vector<int32_t>{47, 245, 16, 10, 19, 27, 22, 28, 20}));
}

TEST(Builder, ErrorsNameFileAndLine) {
  struct Case {
    const char* src;
    int line;
    const char* message;
  } cases[] = {
      {"function main\n  do\n    frobnicate\n", 3, "unknown name 'frobnicate'"},
      {"global\n  real x = 1\n  real x = 2\nfunction main\n", 3, "declared twice"},
      {"function main\n  do\n    console_out \"abc\n", 3, "closing quote"},
      {"function main\n  do\n    sq y=1\nfunction sq\n  iparam\n    real x\n", 3, "has no parameter 'y'"},
      {"global\n  real x = 1\n", 1, "needs a function"},
      {"program\n  languages 9\nfunction main\n  do\n    console_out \"a\" | 7:\"b\"\n", 5, "not among"},
      {"program\n  languages 5\nfunction main\n  do\n    console_out \"\xD0\xB6\"\n", 5, "code page 1250"},
      {"function main\n  do\n    console_out (add 1 2\n", 3, "missing )"},
      {"  function main\n", 1, "must not be indented"},
      {"global\n  real x = abc\nfunction main\n", 2, "not a number"},
      // The exact forms for containers of other tools.
      {"function main\n  do\n    break {flags=0}\n    break\n", 3, "change the element tree"},
      {"global\n  function nobody\nfunction main\n", 2, "no function is named 'nobody'"},
      {"function main\n  do\n    helper\nfunction helper {undeclared}\n", 3, "no declaration"},
      {"function main\n  do\n    break {value=true}\n", 3, "does not suit"},
      {"function main\n  do\n    break {ref=3}\n", 3, "BLOCK:INDEX"},
      {"function main\nbody nobody\n  break\n", 2, "no function is named 'nobody'"},
      {"function main\n  do\n    break\nbody main\n  break\n", 4, "has a do block and a body section"},
  };
  for (const Case& c : cases) {
    ProgramImage img;
    SourceError err;
    EXPECT_FALSE(build_program(c.src, "bad.vsrc", img, err)) << c.src;
    EXPECT_EQ(err.line, c.line) << c.src << " -> " << err.text();
    EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
    EXPECT_EQ(err.text().rfind("bad.vsrc:", 0), 0u);
  }
}

TEST(Builder, ExactFormsSetTheFieldsTheySay) {
  ProgramImage img = build_ok(R"(global
  real shared = 4 {nocaption}
  real alias {data=6:0}
  function helper {caption="Helper"}
  sprite hero = 1 {noproperties}
function main {nocaption}
  real local = 1 {caption="my local"}
  do {icon=3}
    helper {bare}
    @900 {ref=2:1 id=-5 import="x" data=6:0 value=2.5 flags=0}
body
  break {import="Halt"}
function helper {undeclared}
)");
  // GLOBAL: shared, alias, helper's declaration where the line places it, hero, and main's
  // declaration after the variables.
  ASSERT_EQ(img.global.size(), 5u);
  EXPECT_EQ(img.global[4].data_index, 0);
  EXPECT_EQ(img.global[0].caption, -1);
  EXPECT_EQ(img.global[1].data_index, img.global[0].data_index);
  EXPECT_EQ(img.global[2].data_index, 2);  // helper's definition, after main's and its local
  EXPECT_EQ(img.languages[0].texts[size_t(img.global[2].caption)], "Helper");
  EXPECT_EQ(img.global[3].flags & kHasChildren, 0);
  EXPECT_EQ(img.local[0].caption, -1);
  EXPECT_EQ(img.languages[0].texts[size_t(img.local[1].caption)], "my local");
  // PROGRAM: main's body, the bare call, the raw element, the body section, helper's body.
  ASSERT_EQ(img.program.size(), 5u);
  EXPECT_EQ(img.program[0].icon, 3);
  EXPECT_EQ(img.program[1].ref_block, kRefLocal);
  EXPECT_EQ(img.program[1].ref_index, 2);
  const Element& raw = img.program[2];
  EXPECT_EQ(raw.id, -5);
  EXPECT_EQ(raw.ref_block, kRefGlobal);
  EXPECT_EQ(raw.ref_index, 1);
  EXPECT_EQ(raw.flags, 0);
  EXPECT_EQ(raw.data_block, kRealBuffer);
  EXPECT_EQ(img.reals[size_t(raw.data_index)], 2.5);
  EXPECT_EQ(img.imports[size_t(img.program[3].ref_index)], "Halt");
  EXPECT_EQ(tree_shape(img.program).parent[3], -1);
  EXPECT_EQ(img.local[2].data_index, 4);  // helper's body follows the body section
}

// A caption given by number on a function line is the caption of the declaration the
// builder makes for it too, not only of the definition.
TEST(Builder, FunctionCaptionByNumberReachesItsDeclaration) {
  // Text 5 lies past the program's one text: only the number says where it points.
  ProgramImage img = build_ok("function main {caption=#5}\n  do\n    console_out \"x\"\n");
  ASSERT_EQ(img.global.size(), 1u);
  ASSERT_EQ(img.local.size(), 1u);
  EXPECT_EQ(img.local[0].caption, 5);
  EXPECT_EQ(img.global[0].caption, 5);
  ProgramImage again = build_ok(decompile_program(img));
  EXPECT_EQ(write_image(again, kDefaultScrambleKey), write_image(img, kDefaultScrambleKey));
}

TEST(Builder, ReadImageRejectsDamagedBuffers) {
  ProgramImage img = build_ok("global\n  real x = 1\nfunction main\n  do\n    console_out \"abc\"\n");
  auto bytes = write_image(img, kDefaultScrambleKey);
  // Claim one more GLOBAL element than the buffer holds.
  bytes[16 + 32 * kGlobalBuffer + 4] += 1;
  ProgramImage read;
  std::string err = read_image(bytes, kDefaultScrambleKey, read);
  EXPECT_NE(err.find("GLOBAL"), std::string::npos) << err;
}

}  // namespace
}  // namespace velmo
