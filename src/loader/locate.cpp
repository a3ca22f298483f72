#include "loader/locate.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "loader/container.hpp"

namespace velmo {

// Non-const so it lands in initialised data and the packer can patch it in the file.
[[gnu::used]] ContainerMarker g_container_marker = {
    "velmo-container", {'V', 'E', 'L', 0}, 0, 0, 0, 0};

std::span<const uint8_t, 16> marker_signature() {
  static uint8_t sig[16];
  // Decoded at run time so the plain bytes stand only in the marker.
  static const uint8_t kMasked[16] = {0x23, 0x30, 0x39, 0x38, 0x3a, 0x78, 0x36, 0x3a,
                                      0x3b, 0x21, 0x34, 0x3c, 0x3b, 0x30, 0x27, 0x55};
  for (int i = 0; i < 16; ++i) sig[i] = kMasked[i] ^ 0x55;
  return std::span<const uint8_t, 16>(sig);
}

ContainerMarker own_marker() {
  // Read through volatile: the values in the file differ from those the compiler saw.
  ContainerMarker m;
  const volatile ContainerMarker* src = &g_container_marker;
  m.zero1 = src->zero1;
  m.offset = src->offset;
  m.size = src->size;
  m.zero2 = src->zero2;
  std::memcpy(m.signature, marker_signature().data(), sizeof m.signature);
  m.tag[0] = 'V', m.tag[1] = 'E', m.tag[2] = 'L', m.tag[3] = 0;
  return m;
}

std::optional<MappedFile> map_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  MappedFile f;
  f.path = path;
  f.size = size_t(st.st_size);
  if (f.size > 0) {
    void* p = ::mmap(nullptr, f.size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      ::close(fd);
      return std::nullopt;
    }
    f.data = static_cast<const uint8_t*>(p);
  } else {
    static const uint8_t empty = 0;
    f.data = &empty;
  }
  ::close(fd);
  return f;
}

std::optional<size_t> find_marker(std::span<const uint8_t> file) {
  auto sig = marker_signature();
  auto from = file.begin();
  while (true) {
    auto it = std::search(from, file.end(), sig.begin(), sig.end());
    if (it == file.end()) return std::nullopt;
    size_t at = size_t(it - file.begin());
    // The marker proper: "VEL" 0, a zero word, offset, size, a zero word. A copy of the
    // signature elsewhere (a string the compiler kept) is followed by something else.
    if (at + sizeof(ContainerMarker) <= file.size() && std::memcmp(file.data() + at + 16, "VEL\0", 4) == 0 &&
        read_u32(file.data() + at + offsetof(ContainerMarker, zero1)) == 0 &&
        read_u32(file.data() + at + offsetof(ContainerMarker, zero2)) == 0)
      return at;
    from = it + 1;
  }
}

std::optional<std::span<const uint8_t>> pe_section(std::span<const uint8_t> file, const char* name) {
  const uint8_t* d = file.data();
  size_t n = file.size();
  if (n < 0x40 || d[0] != 'M' || d[1] != 'Z') return std::nullopt;
  uint32_t pe = read_u32(d + 0x3C);
  if (uint64_t(pe) + 24 > n || std::memcmp(d + pe, "PE\0\0", 4) != 0) return std::nullopt;
  uint16_t sections = read_u16(d + pe + 6);
  uint16_t optional_size = read_u16(d + pe + 20);
  uint64_t table = uint64_t(pe) + 24 + optional_size;
  for (uint32_t i = 0; i < sections; ++i) {
    uint64_t s = table + 40ull * i;
    if (s + 40 > n) return std::nullopt;
    char sname[9] = {};
    std::memcpy(sname, d + s, 8);
    if (std::strcmp(sname, name) != 0) continue;
    uint32_t virtual_size = read_u32(d + s + 8);
    uint32_t raw_size = read_u32(d + s + 16);
    uint32_t raw_offset = read_u32(d + s + 20);
    // The raw size is padded to the file alignment; the virtual size is the exact one.
    uint64_t size = virtual_size != 0 ? std::min(virtual_size, raw_size) : raw_size;
    if (raw_offset > n) return std::span<const uint8_t>{};
    size = std::min<uint64_t>(size, n - raw_offset);
    return file.subspan(raw_offset, size_t(size));
  }
  return std::nullopt;
}

LocatedProgram locate_container(std::span<const uint8_t> file) {
  LocatedProgram r;
  if (file.size() >= 4 &&
      (std::memcmp(file.data(), kPlainMagic, 4) == 0 || std::memcmp(file.data(), kScrambledMagic, 4) == 0)) {
    r.kind = ProgramKind::container;
    r.bytes = file;
    return r;
  }
  if (file.size() >= 4 && std::memcmp(file.data(), "\x7f" "ELF", 4) == 0) {
    r.kind = ProgramKind::packed_executable;
    if (auto at = find_marker(file)) {
      const uint8_t* m = file.data() + *at;
      uint32_t offset = read_u32(m + offsetof(ContainerMarker, offset)), size = read_u32(m + offsetof(ContainerMarker, size));
      if (size != 0 && uint64_t(offset) + size <= file.size()) r.bytes = file.subspan(offset, size);
    }
    return r;
  }
  if (auto sec = pe_section(file, ".velprg")) {
    r.kind = ProgramKind::windows_executable;
    r.bytes = *sec;
    return r;
  }
  // Anything else is taken as a container and fails its checks.
  r.bytes = file;
  return r;
}

}  // namespace velmo
