#include "values/memory.hpp"

#include <cstdlib>

namespace velmo {

namespace {
OutOfMemoryHandler g_out_of_memory = nullptr;
}

void set_out_of_memory_handler(OutOfMemoryHandler handler) { g_out_of_memory = handler; }

void out_of_memory() {
  if (g_out_of_memory != nullptr) g_out_of_memory();
  std::_Exit(253);  // the handler returned or none was installed
}

void* checked_malloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) out_of_memory();
  return p;
}

void* checked_realloc(void* block, std::size_t size) {
  void* p = std::realloc(block, size == 0 ? 1 : size);
  if (p == nullptr) out_of_memory();
  return p;
}

}  // namespace velmo
