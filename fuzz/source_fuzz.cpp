// Any text given to the builder: it builds or gives messages, never crashes, and the
// checking pass only ever adds messages (a program that passes it is the same program
// as without it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/builder.hpp"
#include "authoring/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  velmo::ProgramImage checked, plain;
  velmo::SourceError err;
  std::vector<velmo::SourceError> messages;
  const bool ok = velmo::build_program(text, "fuzz.vsrc", checked, err, &messages);
  for (const velmo::SourceError& m : messages)
    if (m.text().empty()) std::abort();
  if (!ok) return 0;
  if (text.find("program") != std::string::npos) return 0;  // a program section of its own: left as it is
  if (!velmo::build_program("program\n  unchecked\n" + text, "fuzz.vsrc", plain, err)) {
    std::fprintf(stderr, "builds checked, not unchecked: %s\n", err.text().c_str());
    std::abort();
  }
  if (velmo::write_image(checked, velmo::kDefaultScrambleKey) != velmo::write_image(plain, velmo::kDefaultScrambleKey)) {
    std::fprintf(stderr, "the checks changed the program\n");
    std::abort();
  }
  return 0;
}
