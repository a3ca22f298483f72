#pragma once

// The "LOADER" resource: the 6-byte prefix and the compressed 18-bit colour lookup, generated at
// build time by src/tools/make_colour_lookup.cpp into the build tree.

#include <cstddef>
#include <cstdint>

namespace velmo {

extern const std::uint8_t loader_resource[];
extern const std::size_t loader_resource_size;

}  // namespace velmo
