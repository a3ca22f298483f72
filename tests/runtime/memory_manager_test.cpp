#include "runtime/memory_manager.hpp"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "values/memory.hpp"

namespace velmo {
namespace {

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m.start()); }
  MemoryManager m;
};

TEST_F(MemoryManagerTest, SizesGoToTheirClassOrTheHeap) {
  struct Case {
    size_t size;
    size_t block;  // 0: the heap
  };
  const Case cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {17, 32}, {1000, 1024}, {2048, 2048}, {4096, 4096}, {4097, 0}};
  for (const Case& c : cases) {
    void* p = m.allocate(c.size);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, c.size ? c.size : 1);  // usable as asked
    if (c.block) {
      EXPECT_TRUE(m.owns(p)) << c.size;
      EXPECT_EQ(m.block_size(p), c.block) << c.size;
    } else {
      EXPECT_FALSE(m.owns(p)) << c.size;
      EXPECT_GE(m.block_size(p), 4352u) << "4097 bytes are asked of the heap as 4352";
    }
    m.release(p);
  }
}

TEST_F(MemoryManagerTest, The4096ClassHoldsOneBlockPerPage) {
  char* a = static_cast<char*>(m.allocate(4096));
  char* b = static_cast<char*>(m.allocate(4096));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4096, 0u);
  EXPECT_NE(reinterpret_cast<uintptr_t>(a) / 4096, reinterpret_cast<uintptr_t>(b) / 4096);
  m.release(a);
  m.release(b);
}

TEST_F(MemoryManagerTest, ReallocationWithinAndAcrossClasses) {
  struct Case {
    size_t from, to;
    bool same;  // the same block comes back
    size_t block;
  };
  const Case cases[] = {
      {8, 6, true, 8},      {64, 17, true, 64},   {64, 16, false, 16}, {64, 64, true, 64},
      {64, 65, false, 128}, {8, 1, true, 8},      {16, 4, false, 8},   {4096, 1025, true, 4096},
  };
  for (const Case& c : cases) {
    auto* p = static_cast<unsigned char*>(m.allocate(c.from));
    for (size_t k = 0; k < c.from; ++k) p[k] = uint8_t(k + 1);
    auto* q = static_cast<unsigned char*>(m.reallocate(p, c.to));
    EXPECT_EQ(q == p, c.same) << c.from << " -> " << c.to;
    EXPECT_EQ(m.block_size(q), c.block) << c.from << " -> " << c.to;
    for (size_t k = 0; k < std::min(c.from, c.to); ++k) ASSERT_EQ(q[k], uint8_t(k + 1)) << c.from << " -> " << c.to;
    m.release(q);
  }
}

TEST_F(MemoryManagerTest, HeapBlocksMoveIntoAClassWhenSmallAgain) {
  auto* p = static_cast<unsigned char*>(m.allocate(5000));
  ASSERT_FALSE(m.owns(p));
  for (int k = 0; k < 5000; ++k) p[k] = uint8_t(k);
  auto* q = static_cast<unsigned char*>(m.reallocate(p, 1000));
  EXPECT_TRUE(m.owns(q));
  EXPECT_EQ(m.block_size(q), 1024u);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(q[k], uint8_t(k));
  // Growing on the heap keeps the bytes too.
  auto* r = static_cast<unsigned char*>(m.reallocate(q, 3000));
  EXPECT_TRUE(m.owns(r)) << "3000 bytes still fit a class";
  auto* s = static_cast<unsigned char*>(m.reallocate(r, 100000));
  EXPECT_FALSE(m.owns(s));
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(s[k], uint8_t(k));
  EXPECT_EQ(m.reallocate(s, 0), nullptr);  // size 0 frees
}

TEST_F(MemoryManagerTest, NullAndStrayPointersAreIgnored) {
  m.release(nullptr);
  EXPECT_NE(m.reallocate(nullptr, 10), nullptr);
  char* p = static_cast<char*>(m.allocate(64));
  char* q = static_cast<char*>(m.allocate(64));
  const int pages = m.committed_pages();
  m.release(p + 8);                       // not a block start
  EXPECT_EQ(m.reallocate(p + 8, 100), nullptr);
  m.release(p);
  m.release(q);
  m.release(q);                           // the page has no block in use any more
  EXPECT_EQ(m.committed_pages(), pages);  // nothing was disturbed
  char* r = static_cast<char*>(m.allocate(64));
  char* s = static_cast<char*>(m.allocate(64));
  EXPECT_NE(r, s);                        // the double free did not put q on the list twice
}

TEST_F(MemoryManagerTest, FreeingTwoPagesOfBlocksKeepsOneCommitted) {
  const int before = m.committed_pages();
  std::vector<void*> blocks;
  for (int k = 0; k < 2 * 4096 / 256; ++k) blocks.push_back(m.allocate(256));
  EXPECT_EQ(m.committed_pages(), before + 2);
  for (void* p : blocks) m.release(p);
  EXPECT_EQ(m.committed_pages(), before + 1) << "one spare page per class stays";
  // The spare page serves the next blocks without committing again.
  void* again = m.allocate(256);
  EXPECT_EQ(m.committed_pages(), before + 1);
  m.release(again);
}

TEST_F(MemoryManagerTest, ChurnAcrossManyRegionsStaysConsistent) {
  // 40 MiB of small blocks spread over many regions, every other one freed, then all.
  std::vector<std::pair<unsigned char*, size_t>> live;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int k = 0; k < 40000; ++k) {
    size_t size = 1 + next() % 2048;
    auto* p = static_cast<unsigned char*>(m.allocate(size));
    std::memset(p, int(k & 0xFF), size);
    live.push_back({p, size});
  }
  EXPECT_GT(m.regions(), 10);
  for (size_t k = 0; k < live.size(); k += 2) m.release(live[k].first);
  for (size_t k = 1; k < live.size(); k += 2) {
    auto [p, size] = live[k];
    for (size_t b = 0; b < size; ++b) ASSERT_EQ(p[b], uint8_t(k & 0xFF)) << "block " << k;
    m.release(p);
  }
  EXPECT_LE(m.committed_pages(), kMemoryClasses) << "at most a spare page per class";
  // Regions still reserved: those holding a spare page, and one spare region.
  EXPECT_LE(m.regions(), m.committed_pages() + 1);
}

TEST_F(MemoryManagerTest, RandomReallocationsKeepEveryByte) {
  // Blocks of every kind growing and shrinking across classes and the heap; each holds a
  // pattern of its own, checked before every change.
  struct Live {
    unsigned char* p = nullptr;
    size_t size = 0;
    uint8_t tag = 0;
  };
  std::vector<Live> live(500);
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  auto check = [](const Live& l) {
    for (size_t b = 0; b < l.size; ++b)
      if (l.p[b] != uint8_t(l.tag + b)) return false;
    return true;
  };
  for (int step = 0; step < 20000; ++step) {
    Live& l = live[next() % live.size()];
    ASSERT_TRUE(!l.p || check(l)) << "step " << step;
    const uint32_t r = next();
    const size_t size = r % 8 == 0 ? 4097 + r % 20000 : r % 3 == 0 ? r % 9 : 1 + r % 3000;
    if (r % 11 == 0) {
      m.release(l.p);
      l = Live{};
      continue;
    }
    auto* q = static_cast<unsigned char*>(m.reallocate(l.p, size));
    if (size == 0) {  // frees a block; without one, allocates as for 1 byte
      if (l.p) ASSERT_EQ(q, nullptr);
      else m.release(q);
      l = Live{};
      continue;
    }
    ASSERT_GE(m.block_size(q), size);
    l.p = q;
    const size_t kept = std::min(l.size, size);
    l.size = kept;
    ASSERT_TRUE(check(l)) << "step " << step << ": bytes lost moving to " << size;
    l.tag = uint8_t(r >> 24);
    l.size = size;
    for (size_t b = 0; b < size; ++b) l.p[b] = uint8_t(l.tag + b);
  }
  for (Live& l : live) m.release(l.p);
  EXPECT_LE(m.committed_pages(), kMemoryClasses);
}

TEST(MemoryAllocation, CheckedRoutinesKeepTheirContract) {
  void* p = checked_malloc(0);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(checked_block_size(p), 1u);
  p = checked_realloc(p, 0);  // still a block, never null
  ASSERT_NE(p, nullptr);
  p = checked_realloc(p, 10000);
  EXPECT_GE(checked_block_size(p), 10000u);
  checked_free(p);
  checked_free(nullptr);
  if (!memory_is_malloc()) {
    void* q = checked_malloc(100);
    EXPECT_TRUE(engine_memory().owns(q));
    checked_free(q);
  }
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// In sanitizer builds a block handed to std::free instead of checked_free is caught, so the
// mistake shows in the debug build rather than as a crash of the release build.
#ifdef GTEST_HAS_DEATH_TEST
TEST(MemoryAllocationDeathTest, StdFreeOfABlockIsCaughtInSanitizerBuilds) {
  if (!memory_is_malloc()) GTEST_SKIP() << "the manager's builds";
  EXPECT_DEATH(std::free(checked_malloc(24)), "");
}
#endif

// A request no heap can serve is a shortage, never a smaller block: also where size_t is
// 32 bits (the web build), where rounding the largest sizes up would wrap to a few bytes.
std::jmp_buf g_shortage;
[[noreturn]] void jump_out() { std::longjmp(g_shortage, 1); }

TEST(MemoryManagerLimits, RequestsBeyondTheHeapAreShortages) {
  MemoryManager m;
  ASSERT_TRUE(m.start());
  set_out_of_memory_handler(jump_out);
  const size_t top = ~size_t(0);
  const size_t sizes[] = {top, top - 1, top - kMemoryHeapStep + 2, kMemoryHeapLargest + 1};
  for (size_t size : sizes) {
    void* block = m.allocate(64);
    volatile bool short_of_memory = false;
    if (setjmp(g_shortage) == 0) m.allocate(size);
    else short_of_memory = true;
    EXPECT_TRUE(short_of_memory) << "allocate " << size;
    short_of_memory = false;
    if (setjmp(g_shortage) == 0) block = m.reallocate(block, size);
    else short_of_memory = true;
    EXPECT_TRUE(short_of_memory) << "reallocate " << size;
    m.release(block);
  }
  set_out_of_memory_handler(nullptr);
}

}  // namespace
}  // namespace velmo
