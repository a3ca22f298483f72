#include "loader/container.hpp"

namespace velmo {

const char* const kBufferNames[kBufferCount] = {
    "IMPORT", "CLASS", "GLOBAL", "LOCAL",    "PROGRAM", "STRUC", "REAL",  "TEXT",
    "BOOL",   "PICTURE", "MAP",  "BACKGRND", "SPRITE",  "SOUND", "MUSIC", "PALETTE"};

ContainerStatus open_container(const uint8_t* data, size_t size, Container& out) {
  out = Container{};
  out.data = data;
  out.size = size;
  if (!data || size < kMinContainerSize) return ContainerStatus::too_small;
  if (std::memcmp(data, kPlainMagic, 4) == 0) {
    out.scrambled = false;
  } else if (std::memcmp(data, kScrambledMagic, 4) == 0) {
    out.scrambled = true;
  } else {
    return ContainerStatus::bad_magic;
  }

  // The table is read as far as the container holds it; a container of 500 to 527
  // bytes has a table cut short, and its missing bytes count as zero.
  uint8_t table[kContainerHeaderSize] = {};
  std::memcpy(table, data, size < kContainerHeaderSize ? size : kContainerHeaderSize);

  uint64_t offset = kContainerHeaderSize;
  for (int i = 0; i < kBufferCount; ++i) {
    const uint8_t* e = table + 16 + 32 * i;
    BufferEntry& b = out.entries[i];
    b.size = read_u32(e);
    b.count = read_u32(e + 4);
    std::memcpy(b.name, e + 8, 8);
    for (int k = 0; k < 4; ++k) b.extra[k] = read_i32(e + 16 + 4 * k);
    if (b.size != 0 && offset + b.size > size) return ContainerStatus::buffers_overrun;
    out.start[i] = b.size != 0 ? size_t(offset) : 0;
    offset += b.size;
  }
  // Empty buffers point at the container start with size 0: never dereferenced past 0 bytes.
  return ContainerStatus::ok;
}

std::string_view container_status_text(ContainerStatus s) {
  switch (s) {
    case ContainerStatus::ok: return "ok";
    case ContainerStatus::too_small: return "not a program (smaller than 500 bytes)";
    case ContainerStatus::bad_magic: return "not a program (no program container in it)";
    case ContainerStatus::buffers_overrun: return "not a program (its buffer table runs past its end)";
  }
  return "?";
}

}  // namespace velmo
