#include "values/memory.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cassert>
#include <cstdlib>

#include "runtime/memory_manager.hpp"

// Sanitizer builds hand every block to malloc, so that the sanitizer tracks them.
#if defined(__SANITIZE_ADDRESS__)
#define VELMO_MEMORY_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMO_MEMORY_MALLOC 1
#endif
#endif

namespace velmo {

namespace {
OutOfMemoryHandler g_out_of_memory = nullptr;
[[maybe_unused]] const MemoryRoutines* g_routines = nullptr;  // a benchmark's allocator

#ifndef NDEBUG
// The manager has no lock: only the thread that made the first allocation may use it.
const pthread_t g_main_thread = pthread_self();
inline void check_thread() { assert(pthread_equal(pthread_self(), g_main_thread) && "memory used off the main thread"); }
#else
inline void check_thread() {}
#endif
}  // namespace

void set_out_of_memory_handler(OutOfMemoryHandler handler) { g_out_of_memory = handler; }

void out_of_memory() {
  if (g_out_of_memory != nullptr) g_out_of_memory();
  std::_Exit(253);  // the handler returned or none was installed
}

#ifdef VELMO_MEMORY_MALLOC

bool memory_is_malloc() { return true; }

void use_memory_routines(const MemoryRoutines*) {}  // sanitizer builds keep malloc

// Blocks start 16 bytes into what malloc gave, so that a block handed to std::free by
// mistake is a bad free the sanitizer reports (in the manager's builds it would crash).
constexpr std::size_t kOffset = 16;
inline char* base_of(const void* block) { return static_cast<char*>(const_cast<void*>(block)) - kOffset; }

void* checked_malloc(std::size_t size) {
  check_thread();
  if (size > std::size_t(-1) - 64) out_of_memory();
  char* p = static_cast<char*>(std::malloc((size == 0 ? 1 : size) + kOffset));
  if (p == nullptr) out_of_memory();
  return p + kOffset;
}

void* checked_realloc(void* block, std::size_t size) {
  check_thread();
  if (size > std::size_t(-1) - 64) out_of_memory();
  char* p = static_cast<char*>(std::realloc(block ? base_of(block) : nullptr, (size == 0 ? 1 : size) + kOffset));
  if (p == nullptr) out_of_memory();
  return p + kOffset;
}

void checked_free(void* block) {
  check_thread();
  if (block) std::free(base_of(block));
}

std::size_t checked_block_size(const void* block) {
  return block ? ::malloc_usable_size(base_of(block)) - kOffset : 0;
}

#else

bool memory_is_malloc() { return false; }

void use_memory_routines(const MemoryRoutines* routines) { g_routines = routines; }

void* checked_malloc(std::size_t size) {
  check_thread();
  if (g_routines) [[unlikely]] return g_routines->allocate(size);
  return engine_memory().allocate(size);
}

void* checked_realloc(void* block, std::size_t size) {
  check_thread();
  if (g_routines) [[unlikely]] return g_routines->reallocate(block, size == 0 ? 1 : size);
  void* p = engine_memory().reallocate(block, size == 0 ? 1 : size);
  if (p == nullptr) out_of_memory();  // not a block start: a fault of the caller
  return p;
}

void checked_free(void* block) {
  check_thread();
  if (g_routines) [[unlikely]] return g_routines->release(block);
  engine_memory().release(block);
}

std::size_t checked_block_size(const void* block) {
  if (g_routines) [[unlikely]] return g_routines->block_size(block);
  return engine_memory().block_size(block);
}

#endif

}  // namespace velmo
