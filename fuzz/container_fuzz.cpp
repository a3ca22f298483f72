// Any bytes as a program container: the checks, the buffer table and every buffer's
// records must stay inside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "authoring/image.hpp"
#include "loader/container.hpp"
#include "loader/locate.hpp"

#include "container_mutator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  velmo::LocatedProgram p = velmo::locate_container(bytes);
  velmo::Container c;
  if (velmo::open_container(p.bytes.data(), p.bytes.size(), c) != velmo::ContainerStatus::ok) return 0;
  velmo::ProgramImage img;
  if (velmo::read_image(p.bytes, velmo::kDefaultScrambleKey, img).empty()) {
    auto again = velmo::write_image(img, velmo::kDefaultScrambleKey);
    (void)again;
  }
  return 0;
}
