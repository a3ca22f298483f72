// Any container the reader accepts, decompiled and built again, is the same program: the
// decompiler either refuses it (naming the element it cannot write) or writes a source
// whose container compares equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/decompiler.hpp"
#include "authoring/image.hpp"
#include "loader/locate.hpp"

#include "container_mutator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exact size: reads past the end are caught
  velmo::LocatedProgram p = velmo::locate_container(bytes);
  velmo::ProgramImage img;
  if (!velmo::read_image(p.bytes, velmo::kDefaultScrambleKey, img).empty()) return 0;
  std::string error;
  const std::string source = velmo::decompile_program(img, error);
  if (!error.empty()) return 0;
  const std::string diff = velmo::rebuilt_difference(img, source);
  if (!diff.empty()) {
    std::fprintf(stderr, "decompiled program differs: %s\n%s", diff.c_str(), source.c_str());
    std::abort();
  }
  return 0;
}
