/*
 * Builds small programs from source text, edits the resulting images or their serialized bytes,
 * loads them into a fresh engine and checks the records, value lists and texts that come out. Data
 * runs from build through write_image to load_bytes, which opens the container and calls
 * load_program; lookups by caption then find the records to compare. The language and the scramble
 * key are set before load_program runs, since the loaded texts depend on both. The container tests
 * shorten, recount or alter the bytes and check general invariants in place of exact values. A
 * last test feeds flag patterns to the tree depth check without an engine.
 */
#include "loader/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "authoring/builder.hpp"
#include "authoring/image.hpp"
#include "loader/tree.hpp"
#include "runtime/engine.hpp"
#include "values/codepage.hpp"
#include "../authoring/decompile_check.hpp"

namespace velmo {
namespace {

// A failed build is recorded with its error text but does not stop the caller, which goes on with
// whatever the image holds.
ProgramImage build(const std::string& source) {
  ProgramImage img;
  SourceError err;
  EXPECT_TRUE(build_program(source, "test.vsrc", img, err)) << err.text();
  return img;
}

// The buffer table starts 16 bytes into the container and has 32 bytes per buffer. `field` is a
// byte offset within the entry: 0 for the size, 4 for the count, 16 and up for the extra words.
// Buffer 2's count, for example, lies at 16 + 64 + 4 = 84.
uint32_t table_u32(const std::vector<uint8_t>& c, int id, size_t field) {
  return read_u32(&c[16 + 32 * size_t(id) + field]);
}

// Writes the low byte first, so 0x01020304 is stored as 04 03 02 01, and overwrites four bytes
// that must already exist.
void put_u32(std::vector<uint8_t>& c, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) c[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// These setters patch only the table entry and leave the data bytes alone, so a test can make the
// table disagree with what follows it.
void set_size(std::vector<uint8_t>& c, int id, uint32_t size) { put_u32(c, 16 + 32 * size_t(id), size); }
void set_count(std::vector<uint8_t>& c, int id, uint32_t count) { put_u32(c, 16 + 32 * size_t(id) + 4, count); }
void set_extra(std::vector<uint8_t>& c, int id, int k, int32_t v) {
  put_u32(c, 16 + 32 * size_t(id) + 16 + 4 * size_t(k), uint32_t(v));
}

// Offset of a buffer's data, from the sizes in the buffer table.
size_t buffer_start(const std::vector<uint8_t>& c, int id) {
  size_t at = kContainerHeaderSize;
  // Buffers lie back to back in identifier order, so a changed size shifts the computed start of
  // every later buffer. Sizes and bytes have to be changed together if later offsets are to stay
  // right.
  for (int b = 0; b < id; ++b) at += table_u32(c, b, 0);
  return at;
}

// Drops the bytes of buffer `id` beyond `size`; later buffers keep their contents.
void cut_buffer(std::vector<uint8_t>& c, int id, uint32_t size) {
  // The start and the old size come from the table, so both are read before set_size overwrites
  // the entry.
  const size_t start = buffer_start(c, id);
  const uint32_t old = table_u32(c, id, 0);
  ASSERT_LE(size, old);
  c.erase(c.begin() + long(start + size), c.begin() + long(start + old));
  set_size(c, id, size);
}

// The defaults give a leaf without a next sibling, with -1 standing for no initial value and no
// caption.
Element element(int32_t id, int32_t flags = 0, int32_t data_index = -1, int32_t caption = -1) {
  Element e;
  e.id = id;
  e.flags = flags;
  e.data_index = data_index;
  e.caption = caption;
  return e;
}

// Appends a text to every language block; returns its index.
int32_t add_text(ProgramImage& img, const std::string& s) {
  // All blocks receive the text so that one index means the same text in each language. The image
  // needs at least one block, because the index is taken from the first.
  for (LanguageBlock& b : img.languages) b.texts.push_back(s);
  return int32_t(img.languages[0].texts.size() - 1);
}

// Holds one engine and the bytes it was loaded from. Each load destroys the previous engine, so a
// reference returned earlier must not be used after the next load. bytes_ is declared before
// engine_, which means that the engine is destroyed first when the fixture goes away.
class Loader : public ::testing::Test {
 protected:
  // The text code page is shared by the whole process and follows the language of the last load,
  // so it is put back for the tests that run later.
  void TearDown() override { set_text_code_page(1252, 9); }

  Engine& load_bytes(std::vector<uint8_t> bytes, int32_t language_id = 9, uint8_t key = kDefaultScrambleKey) {
    // The old engine goes before the buffer it was opened on is replaced.
    engine_.reset();
    bytes_ = std::move(bytes);
    expect_decompiles_alike(bytes_, key);
    engine_ = std::make_unique<Engine>();
    Engine& e = *engine_;
    // An identifier outside the language table gives a negative row, and the default row takes its
    // place. The chosen row is also kept as the start language, to which set_language returns when
    // it is given an unknown identifier.
    int row = language_row(language_id);
    e.rt.language.start_index = row < 0 ? kDefaultLanguageRow : row;
    select_language(e.rt.language, e.rt.language.start_index);
    EXPECT_EQ(open_container(bytes_.data(), bytes_.size(), e.rt.container), ContainerStatus::ok);
    // The key is set after opening and before loading, because load_program needs it to restore
    // scrambled texts.
    e.rt.container.scramble_key = key;
    load_program(e);
    return e;
  }

  Engine& load(const ProgramImage& img, int32_t language_id = 9, uint8_t key = kDefaultScrambleKey) {
    // The same key writes and reads the image. A test that wants the two to differ calls
    // load_bytes directly.
    return load_bytes(write_image(img, key), language_id, key);
  }

  std::vector<uint8_t> bytes_;
  std::unique_ptr<Engine> engine_;
};

// Index of the element whose caption is `name`, or -1.
int32_t named(const Engine& e, const ElementArray& arr, const std::string& name) {
  // Captions are indexes into the text list, so names are compared as loaded texts, and the first
  // match in array order wins. Tests therefore use distinct names within an array.
  for (int32_t i = 0; i < arr.count(); ++i)
    if (e.values.texts.element(arr.el[size_t(i)].caption).view() == name) return i;
  return -1;
}

const ElementRecord& global_rec(const Engine& e, const std::string& name) {
  int32_t i = named(e, e.program.global, name);
  // A missing name fails the expectation and then yields a static default record, so the returned
  // reference stays valid and the test can continue.
  EXPECT_GE(i, 0) << name;
  static const ElementRecord none;
  return i < 0 ? none : e.program.global.rec[size_t(i)];
}

const ElementRecord& local_rec(const Engine& e, const std::string& name) {
  // Searches the elements of all functions together, so a name used in two functions would find
  // the first one only.
  int32_t i = named(e, e.program.local, name);
  EXPECT_GE(i, 0) << name;
  static const ElementRecord none;
  return i < 0 ? none : e.program.local.rec[size_t(i)];
}

std::string text_value(const Engine& e, const std::string& name) {
  // Goes through the record's data_index, not the element's, because the loader may point a list
  // member at separate storage.
  return std::string(e.values.texts.element(global_rec(e, name).data_index).view());
}

// ---- values ----

TEST_F(Loader, ConstantsFillTheTypedListsInContainerOrder) {
  ProgramImage img = build(R"(
global
  real a = 3.25
  real b = -1e-7
  logic t = true
  logic f = false
  text s = "Hi"
function main
)");
  img.bools[0] = 7;  // any non-zero byte is true
  Engine& e = load(img);
  ASSERT_EQ(e.values.numbers.length(), int32_t(img.reals.size()));
  for (size_t k = 0; k < img.reals.size(); ++k) EXPECT_EQ(e.values.numbers.element(int32_t(k)), img.reals[k]);
  ASSERT_EQ(e.values.logic.length(), 2);
  EXPECT_EQ(e.values.logic.element(0), 1);
  EXPECT_EQ(e.values.logic.element(1), 0);
  const auto& texts = img.languages[0].texts;
  ASSERT_EQ(e.values.texts.length(), int32_t(texts.size()));
  ASSERT_EQ(e.program.text_count, int32_t(texts.size()));
  for (int32_t k = 0; k < e.values.texts.length(); ++k) {
    EXPECT_EQ(e.values.texts.element(k).view(), texts[size_t(k)]);
    // A loaded text carries its own index as its serial. set_language later relies on this number
    // to find copies of the text.
    EXPECT_EQ(e.values.texts.element(k).serial(), k);
  }
  EXPECT_EQ(text_value(e, "s"), "Hi");
  EXPECT_EQ(e.values.numbers.element(global_rec(e, "b").data_index), -1e-7);
}

// ---- lists ----

TEST_F(Loader, ListSizeRules) {
  // Sizes are rounded with halves going up, as 2.5 gives 3 and 3.5 gives 4, and are then held
  // within 1 to 1048576. Zero, negative and absent sizes all end at 1.
  struct Case {
    const char* size_line;
    int32_t want;
  } cases[] = {
      {"size 0", 1},          {"size -3", 1},       {"", 1},      {"size 3.5", 4},
      {"size 2.5", 3},        {"size 1.4", 1},      {"size 2", 2}, {"size 5000000", 1048576},
      {"size 1e3", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_line);
    ProgramImage img = build(std::string("global\n  real before = 1\n  list l\n    ") + c.size_line +
                             "\n    real x = 7\n  real after = 9\nfunction main\n");
    Engine& e = load(img);
    // The number of constants marks where list storage begins, since copies for list members are
    // appended behind the constants.
    const int32_t reals = int32_t(img.reals.size());
    ASSERT_EQ(e.values.states.length(), 1);
    EXPECT_EQ(e.values.states[0].size, c.want);
    EXPECT_EQ(e.values.states[0].index, 0);
    EXPECT_EQ(e.values.states[0].step, 0);
    const int32_t x = named(e, e.program.global, "x");
    const ElementRecord& rx = e.program.global.rec[size_t(x)];
    EXPECT_EQ(rx.list_index, 0);
    EXPECT_EQ(global_rec(e, "l").list_index, 0);
    EXPECT_EQ(global_rec(e, "before").list_index, -1);
    EXPECT_EQ(global_rec(e, "after").list_index, -1);
    // A list of two or more gets its own run of copies: with size 2, x moves to index `reals` and
    // the list of numbers grows by 2. A list of size 1 needs no copies, so x keeps the index of
    // its initial value.
    if (c.want >= 2) {
      EXPECT_EQ(rx.data_index, reals);
      ASSERT_EQ(e.values.numbers.length(), reals + c.want);
      for (int32_t k = reals; k < reals + c.want; ++k) ASSERT_EQ(e.values.numbers[k], 7.0) << k;
    } else {
      EXPECT_EQ(rx.data_index, e.program.global.el[size_t(x)].data_index);
      EXPECT_EQ(e.values.numbers.length(), reals);
    }
    // Storage for the list must not shift the constants, so the element after the list still finds
    // its value.
    EXPECT_EQ(e.values.numbers.element(global_rec(e, "after").data_index), 9.0);
  }
}

TEST_F(Loader, ListIndexAndStepRules) {
  // The two properties round differently. The index rounds halves away from zero and wraps into
  // the list: with size 5, -2.5 becomes -3 and then 2, and -12 becomes 3. The step rounds halves
  // to even and is not wrapped, so 2.5 gives 2, 3.5 gives 4 and -7 stays -7. A step of 1e10 does
  // not fit 32 bits and gives INT32_MIN.
  struct Case {
    const char* index;
    const char* step;
    int32_t want_index, want_step;
  } cases[] = {
      {"-1", "2.5", 4, 2},   {"7", "3.5", 2, 4},   {"2.5", "-2.5", 3, -2}, {"-2.5", "-1", 2, -1},
      {"5", "7", 0, 7},      {"-5", "0.5", 0, 0},  {"0.5", "-0.5", 1, 0},  {"-0.5", "1.5", 4, 2},
      {"-12", "-7", 3, -7},  {"1e10", "1e10", 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.step);
    ProgramImage img = build(std::string("global\n  list l\n    size 5\n    index ") + c.index + "\n    step " +
                             c.step + "\n    real x\nfunction main\n");
    Engine& e = load(img);
    ASSERT_EQ(e.values.states.length(), 1);
    EXPECT_EQ(e.values.states[0].size, 5);
    EXPECT_EQ(e.values.states[0].index, c.want_index);
    EXPECT_EQ(e.values.states[0].step, c.want_step);
  }
}

TEST_F(Loader, GlobalListMembersOfEveryLoadedTypeGetStorage) {
  ProgramImage img = build(R"(
global
  text first = "a"
  list l
    size 3
    text t = "hi"
    logic b = true
    real r = 4
    real lost = 2
  real tail = 5
function main
)");
  // A member whose initial value lies outside its list gets copies of the empty value.
  for (Element& el : img.global)
    if (el.id == 43 && el.data_index == 1) el.data_index = -7;
  Engine& e = load(img);
  const int32_t texts = e.program.text_count;
  const ElementRecord& t = global_rec(e, "t");
  ASSERT_EQ(e.values.texts.length(), texts + 3);
  EXPECT_EQ(t.data_index, texts);
  const int32_t hi = e.program.global.el[size_t(named(e, e.program.global, "t"))].data_index;
  for (int32_t k = texts; k < texts + 3; ++k) {
    // The copies share the object of the initial text and keep its serial instead of taking their
    // own index, so a change of language can reach them too.
    EXPECT_TRUE(e.values.texts[k].same_object(e.values.texts.element(hi)));
    EXPECT_EQ(e.values.texts[k].serial(), hi);
  }
  // One constant comes first, then three copies for b, which is why b's storage starts at 1.
  ASSERT_EQ(e.values.logic.length(), 1 + 3);
  EXPECT_EQ(global_rec(e, "b").data_index, 1);
  for (int32_t k = 1; k < 4; ++k) EXPECT_EQ(e.values.logic[k], 1);
  const int32_t reals = int32_t(img.reals.size());
  // Two real members with three copies each add 6 numbers. Members take their runs in element
  // order, so `lost` starts 3 after r.
  ASSERT_EQ(e.values.numbers.length(), reals + 6);
  EXPECT_EQ(global_rec(e, "r").data_index, reals);
  EXPECT_EQ(global_rec(e, "lost").data_index, reals + 3);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(e.values.numbers[reals + k], 4.0);
    EXPECT_EQ(e.values.numbers[reals + 3 + k], 0.0);
  }
  EXPECT_EQ(text_value(e, "first"), "a");
  EXPECT_EQ(global_rec(e, "tail").list_index, -1);
}

TEST_F(Loader, SwitchedOffListsAndPropertiesAreAbsent) {
  ProgramImage img = build(R"(
global
  list off_list {off}
    size 4
    real a = 1
  list l
    size 3
    size 9 {off}
    index 1
    index 2 {off}
    real b = 1
function main
)");
  Engine& e = load(img);
  ASSERT_EQ(e.values.states.length(), 1);  // the switched-off list has none
  EXPECT_EQ(global_rec(e, "off_list").list_index, -1);
  // Members of a switched-off list count as lying outside any list, and the next live list takes
  // state number 0.
  EXPECT_EQ(global_rec(e, "a").list_index, -1);
  EXPECT_EQ(global_rec(e, "b").list_index, 0);
  EXPECT_EQ(e.values.states[0].size, 3);
  EXPECT_EQ(e.values.states[0].index, 1);

  // The first size that is present counts, even after a switched-off one.
  ProgramImage img2 = build("global\n  list l\n    size 9 {off}\n    size 2\n    real b\nfunction main\n");
  Engine& e2 = load(img2);
  EXPECT_EQ(e2.values.states[0].size, 2);
}

TEST_F(Loader, LocalOffsetsAndOrdinals) {
  ProgramImage img = build(R"(
global
  real g = 1
  list gl
    size 2
    real gm = 0
function main
  iparam
    real a = 1
  oparam
    real r = 2
  real t = 3
  text s = "x"
  list L2
    size 2
    real p = 0
  list L
    size 3
    real m = 5
    text mt = "y"
  real last = 6
  do
function other
  real only = 1
  logic flag = true
  do
)");
  // A local without an initial value still takes its place: every call pushes it.
  const auto& names = img.languages[0].texts;
  // Names are stored among the texts, so the position of "t" is the caption index that identifies
  // its element.
  const int32_t t_caption = int32_t(std::find(names.begin(), names.end(), "t") - names.begin());
  for (Element& el : img.local)
    if (el.caption == t_caption) el.data_index = -1;
  Engine& e = load(img);
  // Offsets count back from the end of the function, separately for each value type, and a list
  // member takes as many places as its list has entries. For the reals of main: last is 1, m is 1
  // + 3 = 4, p is 4 + 2 = 6, then t 7, r 8 and a 9. Texts start afresh with mt at 3 and s at 4.
  // List ordinals also count from the end, whereas list indexes run forward through the whole
  // program, with the global list at 0. Both offsets and ordinals restart in `other`.
  struct Want {
    const char* name;
    int32_t offset, ordinal, list;
  } wants[] = {
      {"last", 1, -1, -1}, {"mt", 3, 1, 2},   {"m", 4, 1, 2},  {"L", -1, 1, 2}, {"p", 6, 2, 1},
      {"L2", -1, 2, 1},    {"s", 4, -1, -1},  {"t", 7, -1, -1}, {"r", 8, -1, -1}, {"a", 9, -1, -1},
      {"only", 1, -1, -1}, {"flag", 1, -1, -1},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const ElementRecord& r = local_rec(e, w.name);
    EXPECT_EQ(r.local_offset, w.offset);
    EXPECT_EQ(r.list_ordinal, w.ordinal);
    EXPECT_EQ(r.list_index, w.list);
  }
  // The list's size element is a member too.
  const int32_t l = named(e, e.program.local, "L");
  EXPECT_EQ(e.program.local.el[size_t(l) + 1].id, 255);
  EXPECT_EQ(e.program.local.rec[size_t(l) + 1].list_ordinal, 1);
  // Function definitions and group elements have none.
  for (int32_t i = 0; i < e.program.local.count(); ++i)
    if (e.program.local.el[size_t(i)].id == 47 || e.program.local.el[size_t(i)].id == 53) {
      EXPECT_EQ(e.program.local.rec[size_t(i)].local_offset, -1);
      EXPECT_EQ(e.program.local.rec[size_t(i)].list_ordinal, -1);
    }
  // Local lists have list states but no storage; the global one has both.
  ASSERT_EQ(e.values.states.length(), 3);
  EXPECT_EQ(e.values.states[1].size, 2);
  EXPECT_EQ(e.values.states[2].size, 3);
  // Only gm, in the global list of size 2, adds numbers.
  EXPECT_EQ(e.values.numbers.length(), int32_t(img.reals.size()) + 2);
  // A local list member keeps the index of its initial value, as no shared storage is made for it.
  EXPECT_EQ(local_rec(e, "m").data_index, e.program.local.el[size_t(named(e, e.program.local, "m"))].data_index);
  // GLOBAL records have no local fields.
  EXPECT_EQ(global_rec(e, "gm").local_offset, -1);
  EXPECT_EQ(global_rec(e, "gm").list_ordinal, -1);
}

TEST_F(Loader, NestedListsShareTheOuterState) {
  ProgramImage img = build("global\n  real g\nfunction main\n  real v\n");
  // LOCAL: main { list A { size 2, list B { size 3, real x }, real y }, real v }
  img.local[0].flags |= kHasChildren;
  // The elements below are written by hand, so their captions have to be added to the texts before
  // named can find them.
  const int32_t caption_x = add_text(img, "x"), caption_y = add_text(img, "y");
  std::vector<Element> body = {
      element(56, kHasChildren | kHasNext),
      element(255, kHasChildren | kHasNext), element(19),
      element(56, kHasChildren | kHasNext),
      element(255, kHasChildren | kHasNext), element(20),
      element(43, 0, 0, caption_x),
      element(43, 0, 0, caption_y),
  };
  // Inserting behind main keeps main at index 0 and moves v to the end. A is then at index 1, B at
  // 4, x at 7 and y at 8.
  img.local.insert(img.local.begin() + 1, body.begin(), body.end());
  Engine& e = load(img);
  const ElementArray& a = e.program.local;
  // A record's size counts the element itself and all its descendants, here indexes 1 to 8.
  ASSERT_EQ(a.rec[1].size, 8);
  ASSERT_EQ(e.values.states.length(), 1);  // B lies in A and shares its state
  EXPECT_EQ(e.values.states[0].size, 2);   // the first size among A's descendants
  for (int32_t i = 1; i <= 8; ++i) EXPECT_EQ(a.rec[size_t(i)].list_index, 0) << i;
  // Backwards: v 1, y 1+2, x 3+2; A is list 2 from the end, B list 1, and every member
  // takes A's number.
  EXPECT_EQ(local_rec(e, "v").local_offset, 1);
  EXPECT_EQ(local_rec(e, "y").local_offset, 3);
  // x takes 2 places, the size of the outer list A, and not the 3 written in B.
  EXPECT_EQ(local_rec(e, "x").local_offset, 5);
  for (int32_t i = 1; i <= 8; ++i) EXPECT_EQ(a.rec[size_t(i)].list_ordinal, 2) << i;
}

TEST_F(Loader, SpritePropertiesDenoteTheirSprite) {
  ProgramImage img = build("global\n  real g = 1\nfunction main\n  real v\n");
  img.global[0].flags |= kHasNext;
  // GLOBAL: list { size 2, sprite {sprite_x, sprite_y} }
  img.global.push_back(element(56, kHasChildren));
  img.global.push_back(element(255, kHasChildren | kHasNext));
  img.global.push_back(element(19));
  img.global.push_back(element(49, kHasChildren, 3));
  img.global.push_back(element(250, kHasNext, 11));
  img.global.push_back(element(251, 0, 12));
  // LOCAL: main { sprite A {sprite_x, sprite_dir}, sprite B, real v }
  img.local[0].flags |= kHasChildren;
  std::vector<Element> body = {
      element(49, kHasChildren | kHasNext, 0), element(250, kHasNext, 5), element(252, 0, 6),
      element(49, kHasNext, 1),
  };
  img.local.insert(img.local.begin() + 1, body.begin(), body.end());
  img.local.back().flags = 0;
  Engine& e = load(img);

  const ElementArray& g = e.program.global;
  // The sprite and its two properties are the last three global elements.
  const int32_t s = g.count() - 3;
  ASSERT_EQ(g.el[size_t(s)].id, 49);
  // The list's storage: two copies after the two default sprites of the Sprite list.
  EXPECT_EQ(e.values.sprites.length(), 4);
  for (int32_t i = s; i < g.count(); ++i) {
    // The properties take over the sprite's storage index; their own 11 and 12 are not used.
    // Following a property's record thus leads straight to the sprite it belongs to.
    EXPECT_EQ(g.rec[size_t(i)].data_index, 2) << i;
    EXPECT_EQ(g.rec[size_t(i)].list_index, 0) << i;
  }
  const ElementArray& l = e.program.local;
  EXPECT_EQ(l.rec[1].local_offset, 2);  // A: two sprites from the end
  EXPECT_EQ(l.rec[4].local_offset, 1);  // B
  for (int32_t i = 2; i <= 3; ++i) {
    EXPECT_EQ(l.rec[size_t(i)].local_offset, 2) << i;
    // Both properties of A show A's initial index 0 in place of their own 5 and 6.
    EXPECT_EQ(l.rec[size_t(i)].data_index, 0) << i;
    EXPECT_EQ(l.rec[size_t(i)].list_ordinal, -1) << i;
  }
  // Reals are counted apart from sprites, so v is 1 even though B is 1 as well.
  EXPECT_EQ(l.rec[5].local_offset, 1);  // v
}

// ---- element tree and literal values ----

TEST_F(Loader, LiteralValuesAndRootsWithoutNextFlags) {
  ProgramImage img = build(R"(
global
  real a = 0
  real b = 0
function main
  do
    a = -2.5
    a = 1e3
    a = 0.5
)");
  // The first global root loses its has-next flag: the next one is still a root.
  img.global[0].flags &= ~kHasNext;
  const int32_t minus = add_text(img, "-"), twelve = add_text(img, "12");
  // Everything from this index on is added by hand, which keeps the literals of the built program
  // apart from the extra ones.
  const int32_t first = int32_t(img.program.size());
  // Without live children a literal is read from its caption: "-" gives -1, "12" gives 12, and a
  // missing or out-of-range caption gives 0. Live children take precedence over the caption.
  // Elements 18, 27 and 22 spell 1.5, with the switched-off 19 between them skipped, and 18, 28
  // and 19 spell 1e2, which is 100. If the only child is inside a switched-off element, the
  // caption counts again.
  struct Extra {
    std::vector<Element> els;
    double want;
  } extras[] = {
      {{element(16, 0, -1, minus)}, -1},
      {{element(16)}, 0},
      {{element(16, 0, -1, 999999)}, 0},
      {{element(16, 0, -1, twelve)}, 12},
      {{element(16, kHasChildren, -1, minus), element(18, kHasNext), element(19, kSwitchedOff | kHasNext),
        element(27, kHasNext), element(22)},
       1.5},
      {{element(16, kHasChildren, -1, twelve), element(10)}, -1},
      {{element(16, kHasChildren, -1, minus), element(18, kInsideSwitchedOff)}, -1},
      {{element(16, kHasChildren, -1, twelve), element(18, kHasNext), element(28, kHasNext), element(19)}, 100},
  };
  std::vector<int32_t> roots;
  for (const Extra& x : extras) {
    // The index is noted before the insertion, so it points at the literal that heads the group.
    roots.push_back(int32_t(img.program.size()));
    img.program.insert(img.program.end(), x.els.begin(), x.els.end());
  }
  Engine& e = load(img);

  EXPECT_EQ(global_rec(e, "a").parent, -1);
  EXPECT_EQ(global_rec(e, "b").parent, -1);

  std::vector<double> body;
  const ElementArray& p = e.program.program;
  for (int32_t i = 0; i < first; ++i)
    if (p.el[size_t(i)].id == 16) body.push_back(element_literal_value(e, p, i));
  EXPECT_EQ(body, (std::vector<double>{-2.5, 1000, 0.5}));
  // The whole built program is a single tree under element 0, and the appended groups must not be
  // drawn into it.
  EXPECT_EQ(p.rec[0].size, first);

  for (size_t k = 0; k < roots.size(); ++k) {
    SCOPED_TRACE(k);
    const int32_t r = roots[k];
    EXPECT_EQ(p.rec[size_t(r)].parent, -1);
    EXPECT_EQ(p.rec[size_t(r)].size, int32_t(extras[k].els.size()));
    for (int32_t c = r + 1; c < r + int32_t(extras[k].els.size()); ++c) EXPECT_EQ(p.rec[size_t(c)].parent, r);
    EXPECT_EQ(element_literal_value(e, p, r), extras[k].want);
  }
  // An index on either side of the array gives 0 instead of being used for access.
  EXPECT_EQ(element_literal_value(e, p, -1), 0.0);
  EXPECT_EQ(element_literal_value(e, p, p.count()), 0.0);
}

// ---- texts ----

TEST_F(Loader, TextSelectionFallsBackInOrder) {
  const std::string source = R"(
program
  languages 9 7 5
  default 9
global
  text t0 = "Hello" | 7:"Hallo" | 5:"Ahoj"
  text t1 = "Only English"
  text t2 = 5:"Jen cesky"
  text t3 = 7:"Nur deutsch"
  text t4 = 7:"D" | 5:"C"
function main
)";
  // Each text is chosen on its own: first the current language, then the default, then the first
  // table row that has a text. t4 has no English text, so English and French both reach the last
  // step and take Czech, whose row comes before German. With German selected, its own "D" is found
  // at once.
  struct Case {
    int32_t language;
    const char* want[5];
  } cases[] = {
      {9, {"Hello", "Only English", "Jen cesky", "Nur deutsch", "C"}},
      {7, {"Hallo", "Only English", "Jen cesky", "Nur deutsch", "D"}},
      {5, {"Ahoj", "Only English", "Jen cesky", "Nur deutsch", "C"}},
      {12, {"Hello", "Only English", "Jen cesky", "Nur deutsch", "C"}},  // French: not in the container
  };
  const ProgramImage img = build(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Engine& e = load(img, c.language);
    for (int k = 0; k < 5; ++k) {
      const std::string name = "t" + std::to_string(k);
      EXPECT_EQ(text_value(e, name), c.want[k]) << name;
      const int32_t di = global_rec(e, name).data_index;
      // The serial depends on the text's position and not on the language that supplied it.
      EXPECT_EQ(e.values.texts.element(di).serial(), di);
    }
    // The code page follows the selected language even when its texts come from another one, as
    // with French here.
    EXPECT_EQ(text_code_page(), kLanguageTable[language_row(c.language)].code_page);
  }
}

TEST_F(Loader, DefaultLanguageChoice) {
  const ProgramImage base = build(R"(
program
  languages 9 5
  default 9
global
  text t0 = "Hello" | 5:"Ahoj"
  text t1 = 5:"Jen"
function main
)");
  {
    // A block of identifier 0 matches no language and is never chosen, not even as the
    // default named by a default identifier of 0.
    ProgramImage img = base;
    LanguageBlock zero;
    zero.id = 0;
    zero.texts.assign(img.languages[0].texts.size(), "ZERO");
    img.languages.insert(img.languages.begin(), zero);
    img.default_language = 0;
    Engine& e = load(img, 7);
    // The default falls to English, the first block whose identifier is in the table. t1 has no
    // English text and is therefore taken from Czech.
    EXPECT_EQ(e.program.default_row, language_row(9));
    EXPECT_EQ(text_value(e, "t0"), "Hello");
    EXPECT_EQ(text_value(e, "t1"), "Jen");
    for (int32_t k = 0; k < e.values.texts.length(); ++k) EXPECT_NE(e.values.texts[k].view(), "ZERO");
  }
  {
    // A default language without a block: a language the container lacks finds no
    // text there and takes the first row of the table that has one (Czech before
    // English).
    ProgramImage img = base;
    img.default_language = 7;
    Engine& e = load(img, 12);
    // The row named by the image is kept as the default although no block belongs to it.
    EXPECT_EQ(e.program.default_row, language_row(7));
    EXPECT_EQ(text_value(e, "t0"), "Ahoj");
    Engine& e9 = load(img, 9);
    EXPECT_EQ(text_value(e9, "t0"), "Hello");
  }
  {
    // Only languages outside the table: English stands in and shows the first block.
    ProgramImage img = base;
    img.languages[0].id = 3;
    img.languages[1].id = 0;
    img.default_language = 3;
    Engine& e = load(img, 7);
    EXPECT_EQ(e.program.default_row, kDefaultLanguageRow);
    EXPECT_EQ(e.program.row_block[kDefaultLanguageRow], 0);
    EXPECT_EQ(text_value(e, "t0"), "Hello");
    // The text of t1 is only in the second block, which no table row refers to, so it stays empty.
    // It still gets its serial, like any other loaded text.
    EXPECT_EQ(text_value(e, "t1"), "");
    EXPECT_EQ(e.values.texts.element(global_rec(e, "t1").data_index).serial(),
              global_rec(e, "t1").data_index);
  }
  {
    // Two blocks of one language: the later one is the language's.
    ProgramImage img = base;
    img.languages[0].id = 5;
    img.languages[1].id = 9;
    // The identifiers were exchanged above, so the texts are exchanged as well to keep each
    // language with its own. The Czech block is then first and its altered copy last, at index 2.
    std::swap(img.languages[0].texts, img.languages[1].texts);
    img.languages.push_back(img.languages[0]);
    img.languages.back().id = 5;
    for (std::string& t : img.languages.back().texts)
      if (t == "Ahoj") t = "Nazdar";
    Engine& e = load(img, 5);
    EXPECT_EQ(e.program.row_block[language_row(5)], 2);
    EXPECT_EQ(text_value(e, "t0"), "Nazdar");
  }
  {
    // Without a default identifier in the table, the first block in the table wins.
    ProgramImage img = base;
    img.default_language = 3;
    // The blocks move with their identifiers, which puts Czech first in the container and makes it
    // the default.
    std::swap(img.languages[0], img.languages[1]);
    Engine& e = load(img, 7);
    EXPECT_EQ(e.program.default_row, language_row(5));
    EXPECT_EQ(text_value(e, "t0"), "Ahoj");
  }
}

TEST_F(Loader, ScrambledTextsAreRestored) {
  ProgramImage img = build(R"(
program
  languages 9 7
  scrambled
global
  text hello = "Hello world" | 7:"Hallo"
  text none = ""
  text raw = "a\x00\xffb\x01"
function main
)");
  for (uint8_t key : {kDefaultScrambleKey, uint8_t(0x33), uint8_t(0)}) {
    SCOPED_TRACE(int(key));
    Engine& e = load(img, 9, key);
    EXPECT_TRUE(e.rt.container.scrambled);
    const std::vector<uint8_t>& c = bytes_;
    // The literal's closing zero byte is left out of the search, so only the five letters have to
    // be absent from the container.
    EXPECT_EQ(std::search(c.begin(), c.end(), std::begin("Hello"), std::end("Hello") - 1), c.end());
    const auto& texts = img.languages[0].texts;
    ASSERT_EQ(e.values.texts.length(), int32_t(texts.size()));
    for (int32_t k = 0; k < e.values.texts.length(); ++k) EXPECT_EQ(e.values.texts[k].view(), texts[size_t(k)]);
    // The explicit length of 5 keeps the embedded zero byte. The literal is split because b is a
    // hex digit and would otherwise be read as part of the escape before it.
    EXPECT_EQ(text_value(e, "raw"), std::string("a\0\xff" "b\x01", 5));
    EXPECT_EQ(text_value(e, "none"), "");
  }
  // The key is the container's: another key gives other bytes.
  Engine& e = load_bytes(write_image(img, 0x33), 9, 0x34);
  const auto& texts = img.languages[0].texts;
  ASSERT_EQ(e.values.texts.length(), int32_t(texts.size()));
  for (int32_t k = 0; k < e.values.texts.length(); ++k) {
    // Lengths do not depend on the key: with the wrong one, texts keep their size and only their
    // bytes differ.
    EXPECT_EQ(e.values.texts[k].length(), int32_t(texts[size_t(k)].size()));
    if (!texts[size_t(k)].empty()) {
      EXPECT_NE(e.values.texts[k].view(), texts[size_t(k)]);
    }
  }
}

// The callback receives no pointer to data of the test, so what it records goes to a variable at
// namespace scope. A test has to clear it before use.
std::vector<std::pair<int32_t, std::string>> g_replaced;
void record_replaced(Engine&, int32_t serial, const Text& t) { g_replaced.emplace_back(serial, std::string(t.view())); }

TEST_F(Loader, SetLanguageReplacesTextsBySerial) {
  ProgramImage img = build(R"(
program
  languages 9 7 5
global
  text greet = "Hello" | 7:"Hallo" | 5:"Ahoj"
  text bye = "Bye" | 7:"Tschuess"
function main
)");
  Engine& e = load(img, 9);
  const int32_t g = global_rec(e, "greet").data_index, b = global_rec(e, "bye").data_index;
  TextList& texts = e.values.texts;
  // Marks the first slot behind the loaded texts. The pushes below fill base with a copy of greet,
  // base + 1 with the modified text, base + 2 with a copy of bye and base + 3 with an unrelated
  // text.
  const int32_t base = texts.length();
  texts.push(texts.element(g));  // a copy held by a local: serial kept
  Text modified = texts.element(g);
  modified.append_byte('!');  // modified at run time: serial -1
  texts.push(modified);
  texts.push(texts.element(b));
  texts.push(Text::from_cstr("other"));
  e.program.on_text_replaced = record_replaced;
  g_replaced.clear();

  // Slots are matched by serial and not by position, so the pushed copies change along with the
  // loaded texts. A text with serial -1 is left as it is.
  set_language(e, 7);
  EXPECT_EQ(e.rt.language.current_id, 7);
  EXPECT_EQ(e.rt.language.current_index, language_row(7));
  EXPECT_EQ(text_code_page(), 1252);
  EXPECT_EQ(texts[g].view(), "Hallo");
  EXPECT_EQ(texts[g].serial(), g);
  EXPECT_EQ(texts[base].view(), "Hallo");
  EXPECT_EQ(texts[base + 1].view(), "Hello!");
  EXPECT_EQ(texts[base + 1].serial(), -1);
  EXPECT_EQ(texts[base + 2].view(), "Tschuess");
  EXPECT_EQ(texts[b].view(), "Tschuess");
  EXPECT_EQ(texts[base + 3].view(), "other");
  EXPECT_EQ(texts.length(), base + 4);
  // The callback runs once for each text of the container, not for each slot replaced, so the
  // pushed copies add no entries.
  ASSERT_EQ(g_replaced.size(), size_t(e.program.text_count));
  EXPECT_EQ(g_replaced[size_t(g)], std::make_pair(g, std::string("Hallo")));
  EXPECT_EQ(g_replaced[size_t(b)], std::make_pair(b, std::string("Tschuess")));

  // The identifier is rounded first, with halves going to even, and then looked up: 7.4 gives 7,
  // 4.5 gives 4 and 5.5 gives 6. NaN and identifiers outside the table select the start language,
  // 9 here. The cases run on one engine, so each switch starts from the language of the case
  // before it.
  struct Case {
    double id;
    int32_t want_id;
    const char* greet;
    const char* bye;
  } cases[] = {
      {5, 5, "Ahoj", "Bye"},       // empty in Czech: the default's
      {12, 12, "Hello", "Bye"},    // French is in the table but not in the container
      {7.4, 7, "Hallo", "Tschuess"},
      {3, 9, "Hello", "Bye"},      // not in the table: the start language
      {4.5, 9, "Hello", "Bye"},    // ties to even: 4, not in the table
      {5.5, 6, "Hello", "Bye"},    // 6 (Danish) is in the table: texts of the default
      {std::nan(""), 9, "Hello", "Bye"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    set_language(e, c.id);
    EXPECT_EQ(e.rt.language.current_id, c.want_id);
    EXPECT_EQ(text_code_page(), e.rt.language.code_page);
    EXPECT_EQ(texts[g].view(), c.greet);
    EXPECT_EQ(texts[base].view(), c.greet);
    EXPECT_EQ(texts[b].view(), c.bye);
    EXPECT_EQ(texts[base + 1].view(), "Hello!");
  }
  set_language(e, 5);
  EXPECT_EQ(text_code_page(), 1250);
  // An identifier outside the table returns to the language chosen at start-up.
  e.rt.language.start_index = language_row(7);
  set_language(e, 1000);
  EXPECT_EQ(e.rt.language.current_id, 7);
  EXPECT_EQ(texts[g].view(), "Hallo");
}

// ---- malformed containers ----

const char* kRichSource = R"(
program
  languages 9 7 5
global
  real a = 1.5
  logic flag = true
  text t = "one" | 7:"eins" | 5:"jedna"
  list l
    size 4
    index -1
    step 1
    real m = 2
    text mt = "two" | 7:"zwei"
  logic odd = false
function main
  iparam
    real n = 3
  oparam
    real out = 0
  list loc
    size 3
    real lm = 1
  text s = "three" | 7:"drei"
  do
    out = (add n -2.5)
function helper
  real h = 1
  do
    h = 2
)";

// Invariants that hold for any input, however broken.
void check_sound(const Engine& e) {
  // A parent comes before its children, with -1 for roots, and each subtree ends within its array,
  // so walks over the records go forward and stay in bounds. A list index is -1 or names an
  // existing state. The sum is formed in 64 bits so that a huge size cannot wrap around and pass.
  for (const ElementArray* a : {&e.program.global, &e.program.local, &e.program.program}) {
    ASSERT_EQ(a->rec.size(), a->el.size());
    for (int32_t i = 0; i < a->count(); ++i) {
      const ElementRecord& r = a->rec[size_t(i)];
      ASSERT_GE(r.size, 1);
      ASSERT_LE(int64_t{i} + r.size, a->count());
      ASSERT_LT(r.parent, i);
      ASSERT_GE(r.list_index, -1);
      ASSERT_LT(r.list_index, e.values.states.length());
    }
  }
  for (int32_t k = 0; k < e.values.states.length(); ++k) {
    const ListState& s = e.values.states[k];
    ASSERT_GE(s.size, 1);
    ASSERT_LE(s.size, 1048576);
    // The index must always be usable with the list's size, whatever the container said, hence the
    // lower bound of 1 for the size.
    ASSERT_GE(s.index, 0);
    ASSERT_LT(s.index, s.size);
  }
  ASSERT_GE(e.program.text_count, 0);
  ASSERT_GE(e.values.texts.length(), e.program.text_count);
  for (int32_t k = 0; k < e.program.text_count; ++k) ASSERT_EQ(e.values.texts[k].serial(), k);
}

TEST_F(Loader, CutContainersLoadWhatFits) {
  const std::vector<uint8_t> full = write_image(build(kRichSource), kDefaultScrambleKey);
  // Tries each length from the bare header up to the complete container, so a cut falls at every
  // byte of every buffer.
  for (size_t len = kContainerHeaderSize; len <= full.size(); ++len) {
    std::vector<uint8_t> c(full.begin(), full.begin() + long(len));
    size_t left = len - kContainerHeaderSize;
    for (int b = 0; b < kBufferCount; ++b) {
      // Hands the remaining bytes out in buffer order so that the sizes add up to what is there.
      // With 120 bytes left and sizes 100, 50 and 30, the table becomes 100, 20 and 0. The counts
      // keep their old values, so the loader has to limit them by the sizes.
      const uint32_t size = std::min<uint32_t>(table_u32(full, b, 0), uint32_t(left));
      set_size(c, b, size);
      left -= size;
    }
    Engine& e = load_bytes(std::move(c), 7);
    check_sound(e);
    // A fatal assertion in check_sound leaves only that function, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

TEST_F(Loader, CountsBeyondTheirBuffersAreClamped) {
  const std::vector<uint8_t> full = write_image(build(kRichSource), kDefaultScrambleKey);
  const uint32_t sizes[] = {table_u32(full, kGlobalBuffer, 0), table_u32(full, kLocalBuffer, 0),
                            table_u32(full, kProgramBuffer, 0)};
  // The values cover all bits set, a count that is negative when read as a signed number, one that
  // is merely too large, and zero, which leaves the arrays empty.
  for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 1000000u, 0u}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> c = full;
    for (int b : {kGlobalBuffer, kLocalBuffer, kProgramBuffer, kRealBuffer, kTextBuffer, kBoolBuffer})
      set_count(c, b, count);
    Engine& e = load_bytes(c, 7);
    check_sound(e);
    if (count == 0) {
      EXPECT_EQ(e.values.texts.length(), 0);
      EXPECT_EQ(e.program.global.count(), 0);
      continue;
    }
    // An element takes 32 bytes, so the size of the buffer sets the limit.
    EXPECT_EQ(e.program.global.count(), int32_t(sizes[0] / 32));
    EXPECT_EQ(e.program.local.count(), int32_t(sizes[1] / 32));
    EXPECT_EQ(e.program.program.count(), int32_t(sizes[2] / 32));
    EXPECT_EQ(e.values.logic.length(), int32_t(table_u32(full, kBoolBuffer, 0)));
    // Only a lower bound holds for the numbers, because the global list adds copies for m behind
    // the constants. No logic member lies in a global list, so the logic count above is exact.
    EXPECT_GE(e.values.numbers.length(), int32_t(table_u32(full, kRealBuffer, 0) / 8));
    // A block has an 8-byte header, and even an empty text needs its 4-byte length field, so this
    // is the largest count that could fit.
    EXPECT_EQ(e.program.text_count, int32_t((table_u32(full, kTextBuffer, 0) - 8) / 4));
  }
  for (int32_t blocks : {INT32_MAX, -1, 0, 1}) {
    SCOPED_TRACE(blocks);
    std::vector<uint8_t> c = full;
    set_extra(c, kTextBuffer, 1, blocks);
    set_extra(c, kTextBuffer, 2, blocks);
    Engine& e = load_bytes(c, 7);
    check_sound(e);
    // The number of blocks accepted never exceeds the number written above, with a negative one
    // taken as none.
    EXPECT_LE(e.program.blocks.size(), size_t(blocks < 0 ? 0 : blocks));
  }
}

TEST_F(Loader, TextBlockCutShortFallsBackForTheRest) {
  ProgramImage img = build(R"(
program
  languages 9 7
global
  text a = "e1" | 7:"g1"
  text b = "e2" | 7:"g2"
  text c = "e3" | 7:"g3"
function main
)");
  std::vector<uint8_t> c = write_image(img, kDefaultScrambleKey);
  // Walk to the German block's text of b and cut in the middle of its length field.
  const uint8_t* text = &c[buffer_start(c, kTextBuffer)];
  // A block is an 8-byte header followed by its texts, each a 4-byte length and then the bytes.
  // The walk skips the first block's header and texts, the second header, and the second block's
  // texts before b.
  size_t at = 8;
  for (const std::string& s : img.languages[0].texts) at += 4 + s.size();
  at += 8;
  const int32_t b_index = int32_t(std::find(img.languages[1].texts.begin(), img.languages[1].texts.end(), "g2") -
                                  img.languages[1].texts.begin());
  for (int32_t k = 0; k < b_index; ++k) at += 4 + read_u32(text + at);
  // Two bytes of the 4-byte length remain, so b cannot be read and nothing follows it. The German
  // text of a lies before the cut and is kept, while b and c come from English.
  cut_buffer(c, kTextBuffer, uint32_t(at + 2));
  Engine& e = load_bytes(c, 7);
  EXPECT_EQ(e.program.text_count, int32_t(img.languages[0].texts.size()));
  EXPECT_EQ(text_value(e, "a"), "g1");
  EXPECT_EQ(text_value(e, "b"), "e2");
  EXPECT_EQ(text_value(e, "c"), "e3");
  check_sound(e);
}

TEST_F(Loader, MutatedContainersNeverReadOutside) {
  const std::vector<uint8_t> full = write_image(build(kRichSource), kDefaultScrambleKey);
  // Changes are confined to the bytes from the global buffer up to the picture buffer. The header
  // and the buffer table stay intact, so the container still opens and the damage reaches the
  // loader.
  const size_t from = buffer_start(full, kGlobalBuffer);
  const size_t to = buffer_start(full, kPictureBuffer);
  // The fixed seed gives the same changes on each run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> c = full;
    const int flips = 1 + int(rng() % 8);
    for (int f = 0; f < flips; ++f) {
      const size_t at = from + rng() % (to - from);
      // About one change in four replaces the whole byte and the others flip a single bit. Small
      // changes keep most of the structure plausible and so get further into the loader than
      // random bytes would.
      c[at] = rng() % 4 == 0 ? uint8_t(rng()) : uint8_t(c[at] ^ (1u << (rng() % 8)));
    }
    Engine& e = load_bytes(std::move(c), round % 2 ? 7 : 9);
    check_sound(e);
    if (HasFatalFailure()) return;
    // Switching the language chooses the texts again, so that path also runs on the damaged data.
    set_language(e, round % 3 == 0 ? 5 : 12);
  }
}

}  // namespace
}  // namespace velmo

// The first element deeper than a budget, from the flags alone (C: has children, N: has a
// next sibling), however the tree closes again.
TEST(TreeDepth, FirstElementPastTheBudget) {
  using velmo::Element;
  // Only the flags are set, since the shape of the tree is worked out from them alone. Any letter
  // other than C, B and N gives an element with neither flag.
  auto arr = [](const std::string& flags) {
    std::vector<Element> out;
    for (char f : flags) {
      Element e;
      e.flags = f == 'C' ? velmo::kHasChildren : f == 'B' ? velmo::kHasChildren | velmo::kHasNext
                : f == 'N'                          ? velmo::kHasNext
                                                    : 0;
      out.push_back(e);
    }
    return out;
  };
  struct Case {
    const char* flags;  // one letter an element: C children, B children and next, N next, . neither
    int32_t budget;
    int32_t want;
  } cases[] = {
      {"", 1, -1},
      {"CCC.", 4, -1},       // a chain four deep fits four levels
      {"CCC.", 3, 3},        // ... and not three
      {"BC.C.", 3, -1},      // levels 1 2 3, then the first root's sibling at 1 and its child at 2
      {"BC.C.", 2, 2},
      {"CNNNC.", 2, 5},      // siblings stay at level 2; the last one's child is at 3
      {"C.C.C.", 1, 1},      // top-level elements without next flags are further roots
      {"CCCC", 3, 3},        // a subtree never closed ends with the array
  };
  for (const Case& c : cases) {
    const std::vector<Element> el = arr(c.flags);
    // The result is the zero-based index of the first element beyond the budget, or -1 if all fit.
    // In "CNNNC." the first C is at level 1, the next four elements at level 2 and the last at
    // level 3, so a budget of 2 gives index 5.
    EXPECT_EQ(velmo::first_too_deep(velmo::tree_shape(el), c.budget), c.want) << c.flags << " budget " << c.budget;
  }
}
