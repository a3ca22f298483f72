// Backends that live in modules of their own (velmo-NAME.so), opened on first use, so that
// a run never loads the libraries of a device it does not use. Each module exports one C
// function, velmo_backend_table, returning its table of operations; the engine casts it to
// the table type its backend header declares.
#pragma once
#include <string>

namespace velmo {

// The table of the module velmo-NAME.so, opening it on the first call; null (every later
// call too) when no module of that name can be opened. The module stays loaded until exit.
const void* backend_table(const char* name);

// Why the last failed open failed (empty when nothing failed).
std::string backend_module_error();

}  // namespace velmo
