// Packing a program into a copy of the engine executable.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmo {

// A copy of `engine` with `container` appended and the marker patched to point at it.
// Returns an error message, empty on success.
std::string pack_executable(std::span<const uint8_t> engine, std::span<const uint8_t> container,
                            std::vector<uint8_t>& out);

}  // namespace velmo
