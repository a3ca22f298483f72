// Heap blocks for values and lists, from the engine's memory manager
// (runtime/memory_manager.hpp).
//
// Values and lists never see a failed allocation: a shortage ends the program
// through the out-of-memory handler, which the runtime replaces with its own
// (message, then the exit sequence with code 253).
//
// Blocks from checked_malloc and checked_realloc are given back with checked_free, never
// with std::free (small blocks do not come from the C heap).
#pragma once

#include <cstddef>

namespace velmo {

using OutOfMemoryHandler = void (*)();

// Installs the routine called when an allocation fails; it must not return.
// Passing null restores the default, which ends the process with code 253.
void set_out_of_memory_handler(OutOfMemoryHandler handler);

[[noreturn]] void out_of_memory();

// malloc / realloc that never return null (size 0 is taken as 1).
void* checked_malloc(std::size_t size);
void* checked_realloc(void* block, std::size_t size);
// Null is ignored.
void checked_free(void* block);
// The usable size of a block (at least what was asked for).
std::size_t checked_block_size(const void* block);

// True when blocks come from the C heap instead of the manager (sanitizer builds, so
// that the sanitizer sees every block).
bool memory_is_malloc();

// For benchmarks that run the engine's own work over another allocator: every checked_*
// routine goes to these while they are set (null gives the manager back). Blocks must be
// freed by the routines that made them.
struct MemoryRoutines {
  void* (*allocate)(std::size_t size);
  void* (*reallocate)(void* block, std::size_t size);
  void (*release)(void* block);
  std::size_t (*block_size)(const void* block);
};
void use_memory_routines(const MemoryRoutines* routines);

}  // namespace velmo

namespace velmo {

// For standard containers of engine values that should come from the manager too (the
// item array): allocate and free through checked_malloc and checked_free.
template <class T>
struct MemoryAllocator {
  using value_type = T;
  MemoryAllocator() = default;
  template <class U>
  MemoryAllocator(const MemoryAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) out_of_memory();
    return static_cast<T*>(checked_malloc(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) { checked_free(p); }
  template <class U>
  bool operator==(const MemoryAllocator<U>&) const { return true; }
};

}  // namespace velmo
