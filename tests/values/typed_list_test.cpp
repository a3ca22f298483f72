/*
 * Checks growable lists of texts, doubles, integers, bytes and wrap-around index states against
 * fixed results. An index outside the list is tolerated: reads yield an empty or default value,
 * writes are dropped and copies append defaults. Each test builds its own lists, so nothing
 * carries over between tests, but within a test the calls build on one another and their order
 * fixes the expected lengths and indices. Where a push result is checked, it is the index of the
 * first new element.
 */
#include "values/typed_list.hpp"

#include <gtest/gtest.h>

#include "values/text.hpp"

namespace velmo {
namespace {

TEST(TextList, OutOfRangeReadsGiveTheEmptyTextAndWritesDoNothing) {
  TextList list;
  for (int k = 0; k < 5; ++k) list.push(Text::from_int(k));
  // The length itself, 5, is the first index past the end. 1 << 30 scaled by an element size of
  // four bytes or more no longer fits 32 bits, so the range has to be checked on the index, not on
  // a scaled offset.
  for (int32_t index : {5, -1, 1 << 30, INT32_MIN}) {
    EXPECT_EQ(list.element(index).length(), 0) << index;
    EXPECT_TRUE(list.element(index).same_object(Text())) << index;
    EXPECT_EQ(list.slot(index), nullptr) << index;
    list.set(index, Text::from_cstr("x"));
  }
  EXPECT_EQ(list.length(), 5);
  EXPECT_EQ(TextList::empty_slot().length(), 0);
  list.set(4, Text::from_cstr("four"));
  EXPECT_TRUE(list.element(4).equal_bytes("four"));
  EXPECT_TRUE(list.element(3).equal_bytes("3"));
}

TEST(TextList, PushCopiesEdgeCases) {
  TextList list;
  list.push(Text::from_cstr("a"));
  struct Case {
    int32_t index, n;
    int32_t added;
    bool copies;  // the new elements share element 0
  };
  // A count below 1 still adds one element, so 0 and -5 add one each. The length goes 1, 2, 3, 6,
  // 7, 9, which keeps index 99 out of range throughout.
  const Case cases[] = {
      {0, 0, 1, true}, {0, -5, 1, true}, {0, 3, 3, true},
      {-1, 1, 1, false}, {99, 2, 2, false},
  };
  for (const Case& c : cases) {
    const int32_t before = list.length();
    const int32_t first = list.push_copies(c.index, c.n);
    EXPECT_EQ(first, before);
    EXPECT_EQ(list.length(), before + c.added);
    for (int32_t k = first; k < list.length(); ++k) {
      EXPECT_EQ(list.element(k).same_object(list.element(0)), c.copies) << c.index << "," << c.n;
    }
  }
  // The index equal to the length before the push is not the new slot.
  const int32_t n = list.length();
  EXPECT_EQ(list.push_copy(n), n);
  EXPECT_TRUE(list.element(n).same_object(Text()));
  EXPECT_EQ(list.element(0).use_count(), 6);  // the list slot plus its five copies
}

TEST(ListGrowth, DoublesFromTheFirstGrowthValueOfEachKind) {
  TextList texts;
  NumberList numbers;
  ByteList bytes;
  IntList ints;
  ListStateTable states;
  EXPECT_EQ(texts.capacity(), 0);
  struct Step {
    int32_t pushes;  // total elements after this step
    int32_t text, number, byte, integer, state;
  };
  // Capacity doubles only when a push finds the list full. States start at 256, so 257 elements
  // need 512 and 513 need 1024; numbers pass through 512, 1024, 2048 and 4096 to reach 8192 at
  // 4097.
  const Step steps[] = {
      {1, 1024, 512, 4096, 1024, 256},    {256, 1024, 512, 4096, 1024, 256},
      {257, 1024, 512, 4096, 1024, 512},  {513, 1024, 1024, 4096, 1024, 1024},
      {1025, 2048, 2048, 4096, 2048, 2048}, {4097, 8192, 8192, 8192, 8192, 8192},
  };
  for (const Step& s : steps) {
    // The text list alone drives the loop; the others get one push per pass and so keep the same
    // length.
    while (texts.length() < s.pushes) {
      texts.push_empty();
      numbers.push(1.0);
      bytes.push(1);
      ints.push(1);
      states.push_default();
    }
    EXPECT_EQ(texts.capacity(), s.text) << s.pushes;
    EXPECT_EQ(numbers.capacity(), s.number) << s.pushes;
    EXPECT_EQ(bytes.capacity(), s.byte) << s.pushes;
    EXPECT_EQ(ints.capacity(), s.integer) << s.pushes;
    EXPECT_EQ(states.capacity(), s.state) << s.pushes;
  }
  texts.pop(4097);
  EXPECT_EQ(texts.capacity(), 8192);

  TextList many;
  // The list is still empty, so index 0 is out of range and the new elements are empty texts.
  many.push_copies(0, 3000);  // several doublings in one push
  EXPECT_EQ(many.capacity(), 4096);
  EXPECT_EQ(many.length(), 3000);
}

TEST(ListGrowth, SetLengthCapacityRule) {
  struct Case {
    int32_t n;
    int32_t int_capacity, byte_capacity;
  };
  // The expected values fit this rule: round n down to a block, 1024 elements for ints and numbers
  // or 4096 for bytes, then add two blocks. For 5000 that is 4096 + 2048 = 6144 and 4096 + 8192 =
  // 12288.
  const Case cases[] = {
      {1, 2048, 8192}, {1023, 2048, 8192}, {5000, 6144, 12288}, {10000, 11264, 16384},
  };
  for (const Case& c : cases) {
    IntList ints;
    NumberList numbers;
    ByteList bytes;
    ints.set_length(c.n);
    numbers.set_length(c.n);
    bytes.set_length(c.n);
    EXPECT_EQ(ints.length(), c.n);
    EXPECT_EQ(numbers.length(), c.n);
    EXPECT_EQ(bytes.length(), c.n);
    EXPECT_EQ(ints.capacity(), c.int_capacity) << c.n;
    EXPECT_EQ(numbers.capacity(), c.int_capacity) << c.n;
    EXPECT_EQ(bytes.capacity(), c.byte_capacity) << c.n;
    ints.set_length(c.n / 2);  // shrinking keeps the storage
    EXPECT_EQ(ints.capacity(), c.int_capacity);
    ints.set_length(-4);
    EXPECT_EQ(ints.length(), 0);
  }
  IntList grown;
  grown.push(1);  // capacity 1024 by growth
  grown.set_length(1024);
  EXPECT_EQ(grown.capacity(), 1024);  // fits: unchanged
  // One past the capacity follows the set_length rule, 1024 + 2048 = 3072, where growth by push
  // would double to 2048.
  grown.set_length(1025);
  EXPECT_EQ(grown.capacity(), 3072);
}

TEST(NumberList, ElementInsertAndCopies) {
  NumberList list;
  list.push(1.5);
  list.push(2.5);
  EXPECT_EQ(list.element(2), 0.0);
  EXPECT_EQ(list.element(-1), 0.0);
  list.insert(99, 9.0);   // above the length: appended
  list.insert(-3, -1.0);  // negative: at the front
  // The list is now -1.0, 1.5, 2.5, 9.0, so 2.0 goes in front of 2.5.
  list.insert(2, 2.0);
  const double expected[] = {-1.0, 1.5, 2.0, 2.5, 9.0};
  ASSERT_EQ(list.length(), 5);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(list.element(k), expected[k]);
  EXPECT_EQ(list.push_copies(1, 2), 5);
  EXPECT_EQ(list.element(6), 1.5);
  EXPECT_EQ(list.push_copy(list.length()), 7);
  EXPECT_EQ(list.element(7), 0.0);
  // Index 8 equals the length, so the write is dropped instead of appending.
  list.set(8, 4.0);
  EXPECT_EQ(list.length(), 8);
}

TEST(IntList, DynamicArrayOperations) {
  IntList list;
  EXPECT_EQ(list.push(10), 0);
  EXPECT_EQ(list.push(30), 1);
  list.insert(1, 20);
  list.insert(-1, 0);
  list.erase(3);  // removes 30
  list.erase(3);  // at the length: nothing
  list.erase(-1);
  ASSERT_EQ(list.length(), 3);
  EXPECT_EQ(list.element(0), 0);
  EXPECT_EQ(list.element(1), 10);
  EXPECT_EQ(list.element(2), 20);
  // pop takes a count and returns the length that remains; a count above the length stops at 0.
  EXPECT_EQ(list.pop(2), 1);
  EXPECT_EQ(list.pop(5), 0);
  list.init(4);
  ASSERT_EQ(list.length(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(list.element(k), -1);
  list.fill(7);
  EXPECT_EQ(list.element(3), 7);
  int32_t* storage = list.clear();
  EXPECT_EQ(list.length(), 0);
  EXPECT_EQ(list.capacity(), 0);
  EXPECT_EQ(storage[3], 7);  // not freed: the caller took it over
  checked_free(storage);
}

TEST(ByteList, InitCopiesAndFree) {
  LogicList list;
  list.init(3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(list.element(k), 0);
  list.set(1, 1);
  // The copies take indices 3 and 4, so the next push lands at 5 and index 6 is past the end.
  EXPECT_EQ(list.push_copies(1, 2), 3);
  EXPECT_EQ(list.element(4), 1);
  EXPECT_EQ(list.push_copy(-2), 5);
  EXPECT_EQ(list.element(5), 0);
  EXPECT_EQ(list.element(6), 0);
  list.free();
  EXPECT_EQ(list.length(), 0);
  EXPECT_EQ(list.capacity(), 0);
}

TEST(ListStateTable, DefaultsAndCopies) {
  ListStateTable table;
  EXPECT_EQ(table.push_default(), 0);
  table[0] = ListState{3, 8, 2, 0};
  EXPECT_EQ(table.push_copy(0), 1);
  EXPECT_EQ(table.push_copy(7), 2);
  EXPECT_EQ(table.element(1).size, 8);
  EXPECT_EQ(table.element(1).index, 3);
  const ListState d = table.element(2);
  EXPECT_EQ(d.index, 0);
  EXPECT_EQ(d.size, 1);
  EXPECT_EQ(d.step, 0);
  EXPECT_EQ(table.element(9).size, 1);
  EXPECT_EQ(table.pop(1), 2);
}

TEST(ListState, AdvanceReturnsTheIndexBeforeTheStepAndWraps) {
  struct Case {
    int32_t size, index, step;
    int32_t accessed, next;
  };
  // The next index is index + step wrapped into 0 to size - 1: 1 - 7 = -6 becomes 4 for size 5.
  // INT32_MIN is a multiple of 1048576, so 5 stays 5. 6 + INT32_MAX does not fit 32 bits;
  // INT32_MAX leaves 1 modulo 7, so 6 moves to 0.
  const Case cases[] = {
      {5, 4, 1, 4, 0},   {5, 0, 1, 0, 1},    {5, 1, -7, 1, 4}, {5, 2, 0, 2, 2},
      {5, 0, 12, 0, 2},  {5, 0, -1, 0, 4},   {1, 0, 3, 0, 0},  {1048576, 5, INT32_MIN, 5, 5},
      {7, 6, INT32_MAX, 6, 0},
  };
  for (const Case& c : cases) {
    // ListState takes index before size, the reverse of the order in Case.
    ListState s{c.index, c.size, c.step, 0};
    EXPECT_EQ(advance(s), c.accessed) << c.size << " " << c.index << " " << c.step;
    EXPECT_EQ(s.index, c.next) << c.size << " " << c.index << " " << c.step;
  }
  ListState s{4, 5, 1, 0};
  EXPECT_EQ(advance(s), 4);
  EXPECT_EQ(advance(s), 0);
  EXPECT_EQ(advance(s), 1);
  ListState broken{0, 0, 1, 0};  // a size below 1 behaves as 1
  EXPECT_EQ(advance(broken), 0);
  EXPECT_EQ(broken.index, 0);
}

}  // namespace
}  // namespace velmo
