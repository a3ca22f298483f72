// Any bytes as a program: container checks, the loader and the compiler (no run) must
// stay inside the input and their own arrays.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/compiler.hpp"
#include "graphics/board.hpp"
#include "loader/container.hpp"
#include "loader/program.hpp"
#include "runtime/engine.hpp"

#include "container_mutator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exact size: reads past the end are caught
  auto e = std::make_unique<velmo::Engine>();
  if (velmo::open_container(bytes.data(), bytes.size(), e->rt.container) != velmo::ContainerStatus::ok) return 0;
  velmo::load_program(*e);
  velmo::compile_all(*e);
  velmo::drop_container_marks(*e);  // images live as long as the program; this one ends here
  return 0;
}
