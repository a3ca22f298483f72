/*
 * Builds a packed executable as engine bytes, zero padding and container, then writes the
 * container's offset and size into the marker inside the copy. The marker's position is found in
 * the input and stays valid in `out` because the engine part is copied from byte 0.
 */
#include "authoring/pack.hpp"

#include <cstddef>
#include <cstring>

#include "loader/container.hpp"
#include "loader/locate.hpp"

namespace velmo {

std::string pack_executable(std::span<const uint8_t> engine, std::span<const uint8_t> container,
                            std::vector<uint8_t>& out) {
  auto marker = find_marker(engine);
  if (!marker) return "the engine executable has no container marker";
  // An engine that already carries a program is packed again from its own part only.
  uint32_t old_offset = read_u32(engine.data() + *marker + offsetof(ContainerMarker, offset));
  uint32_t old_size = read_u32(engine.data() + *marker + offsetof(ContainerMarker, size));
  size_t engine_size = engine.size();
  if (old_size != 0 && old_offset <= engine.size()) engine_size = old_offset;

  // The padding starts the container on a 16-byte boundary: 1000 engine bytes give offset 1008.
  out.assign(engine.begin(), engine.begin() + long(engine_size));
  while (out.size() % 16) out.push_back(0);
  uint64_t offset = out.size();
  // Both marker fields hold 32 bits.
  if (offset + container.size() > 0xFFFFFFFFull) return "the program is too large to pack";
  out.insert(out.end(), container.begin(), container.end());
  uint32_t off32 = uint32_t(offset), size32 = uint32_t(container.size());
  write_u32(&out[*marker + offsetof(ContainerMarker, offset)], off32);
  write_u32(&out[*marker + offsetof(ContainerMarker, size)], size32);
  return "";
}

}  // namespace velmo
