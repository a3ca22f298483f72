// The engine's memory manager against glibc malloc and mimalloc, in one run: the engine's
// own work (building a long text, pushing and popping Numbers and Texts on the typed lists,
// short-lived texts) and a synthetic churn of small blocks.
//
// mimalloc is opened with dlopen and kept out of the global symbol scope: linked normally it
// would replace malloc for the whole process, glibc's column and the manager's heap included.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <cstdlib>
#include <random>
#include <vector>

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
struct Mimalloc {
  void* (*malloc)(size_t) = nullptr;
  void* (*realloc)(void*, size_t) = nullptr;
  void (*free)(void*) = nullptr;
  size_t (*usable_size)(const void*) = nullptr;
};
const Mimalloc& mimalloc() {
  static Mimalloc m = [] {
    Mimalloc r;
    void* h = ::dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) return r;
    r.malloc = reinterpret_cast<void* (*)(size_t)>(::dlsym(h, "mi_malloc"));
    r.realloc = reinterpret_cast<void* (*)(void*, size_t)>(::dlsym(h, "mi_realloc"));
    r.free = reinterpret_cast<void (*)(void*)>(::dlsym(h, "mi_free"));
    r.usable_size = reinterpret_cast<size_t (*)(const void*)>(::dlsym(h, "mi_usable_size"));
    if (!r.malloc || !r.realloc || !r.free || !r.usable_size) r = Mimalloc{};
    return r;
  }();
  return m;
}
const MemoryRoutines kMimalloc = {
    [](size_t n) { return mimalloc().malloc(n); },
    [](void* p, size_t n) { return mimalloc().realloc(p, n); },
    [](void* p) { mimalloc().free(p); },
    [](const void* p) { return mimalloc().usable_size(p); },
};

// 0 the manager, 1 glibc, 2 mimalloc.
const MemoryRoutines* routines_of(int64_t which) {
  if (which == 1) return &kGlibc;
  if (which == 2) return &kMimalloc;
  return nullptr;
}
const char* name_of(int64_t which) { return which == 0 ? "manager" : which == 1 ? "glibc" : "mimalloc"; }

// What a program that builds texts and fills lists asks of memory.
bool skip_missing(benchmark::State& state) {
  if (state.range(0) != 2 || mimalloc().malloc) return false;
  state.SkipWithError("libmimalloc.so.2 not installed");
  return true;
}

void BM_EngineWork(benchmark::State& state) {
  if (skip_missing(state)) return;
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
  if (skip_missing(state)) return;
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

BENCHMARK(BM_EngineWork)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallBlockChurn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo
