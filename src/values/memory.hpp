// Heap blocks for values and lists.
//
// Values and lists never see a failed allocation: a shortage ends the program
// through the out-of-memory handler, which the runtime replaces with its own
// (message box, then the exit sequence with code 253).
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

}  // namespace velmo
