// The engine's memory manager against glibc malloc and mimalloc, in one run: the engine's
// own work (building a long text, pushing and popping Numbers and Texts on the typed lists,
// short-lived texts) and a synthetic churn of small blocks.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <random>
#include <vector>

#ifdef VELMO_HAVE_MIMALLOC
#include <mimalloc.h>
#endif

#include "runtime/memory_manager.hpp"
#include "values/memory.hpp"
#include "values/text.hpp"
#include "values/typed_list.hpp"

namespace velmo {
namespace {

const MemoryRoutines kGlibc = {
    [](size_t n) { return std::malloc(n); },
    [](void* p, size_t n) { return std::realloc(p, n); },
    [](void* p) { std::free(p); },
    [](const void* p) { return ::malloc_usable_size(const_cast<void*>(p)); },
};
#ifdef VELMO_HAVE_MIMALLOC
const MemoryRoutines kMimalloc = {
    [](size_t n) { return mi_malloc(n); },
    [](void* p, size_t n) { return mi_realloc(p, n); },
    [](void* p) { mi_free(p); },
    [](const void* p) { return mi_usable_size(p); },
};
#endif

// 0 the manager, 1 glibc, 2 mimalloc.
const MemoryRoutines* routines_of(int64_t which) {
  if (which == 1) return &kGlibc;
#ifdef VELMO_HAVE_MIMALLOC
  if (which == 2) return &kMimalloc;
#endif
  return nullptr;
}
const char* name_of(int64_t which) { return which == 0 ? "manager" : which == 1 ? "glibc" : "mimalloc"; }

// What a program that builds texts and fills lists asks of memory.
void BM_EngineWork(benchmark::State& state) {
  use_memory_routines(routines_of(state.range(0)));
  for (auto _ : state) {
    Text piece = Text::from_string("ab");
    Text built;
    for (int k = 0; k < 200000; ++k) built.append(piece);  // a 400 kB text by appends
    NumberList numbers;
    for (int k = 0; k < 200000; ++k) numbers.push(k);
    TextList texts;
    for (int round = 0; round < 20; ++round) {  // calls pushing and popping text locals
      for (int k = 0; k < 5000; ++k) texts.push(Text::from_int(k));
      texts.pop(5000);
    }
    benchmark::DoNotOptimize(built.data());
    benchmark::DoNotOptimize(numbers.data());
  }
  use_memory_routines(nullptr);
  state.SetLabel(name_of(state.range(0)));
}

// Blocks of 8 to 512 bytes, 4096 alive at a time, each step freeing one and making one.
void BM_SmallBlockChurn(benchmark::State& state) {
  use_memory_routines(routines_of(state.range(0)));
  constexpr int kLive = 4096, kSteps = 1 << 20;
  std::vector<void*> live(kLive, nullptr);
  std::mt19937 random(7);
  std::vector<uint32_t> plan(kSteps);
  for (uint32_t& p : plan) p = random();
  for (auto _ : state) {
    for (int k = 0; k < kSteps; ++k) {
      const uint32_t r = plan[size_t(k)];
      void*& slot = live[r % kLive];
      checked_free(slot);
      slot = checked_malloc(8 + (r >> 16) % 505);
      *static_cast<char*>(slot) = char(k);
    }
  }
  for (void*& p : live) {
    checked_free(p);
    p = nullptr;
  }
  use_memory_routines(nullptr);
  state.SetItemsProcessed(state.iterations() * kSteps);
  state.SetLabel(name_of(state.range(0)));
}

#ifdef VELMO_HAVE_MIMALLOC
#define VELMO_ALLOCATORS DenseRange(0, 2)
#else
#define VELMO_ALLOCATORS DenseRange(0, 1)
#endif
BENCHMARK(BM_EngineWork)->VELMO_ALLOCATORS->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlockChurn)->VELMO_ALLOCATORS->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo
