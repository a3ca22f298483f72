/*
 * Checks how a program's container is found inside a file and then opened, using byte vectors
 * built in memory. Small builders make a container, fill its buffer table and wrap it in a Windows
 * executable. locate_container picks the container bytes out of the file bytes, and open_container
 * judges them, giving a status and the start of each buffer.
 */
#include "loader/container.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "loader/locate.hpp"

namespace velmo {
namespace {

// The rest stays zero, so the buffer table describes empty buffers until set_buffer changes it.
std::vector<uint8_t> container_of(size_t size, const char* magic = "VEL\x01") {
  std::vector<uint8_t> c(size, 0);
  if (size) std::memcpy(c.data(), magic, std::min<size_t>(4, size));
  return c;
}

void set_buffer(std::vector<uint8_t>& c, int id, uint32_t size, uint32_t count) {
  // Table entries are 32 bytes each and start at byte 16; size and count are the first two fields,
  // low byte first. The container must be long enough to hold the entry, as nothing is checked
  // here.
  uint8_t* e = c.data() + 16 + 32 * id;
  for (int i = 0; i < 4; ++i) e[i] = uint8_t(size >> (8 * i)), e[4 + i] = uint8_t(count >> (8 * i));
}

TEST(Container, SizeAndMagicChecks) {
  struct Case {
    size_t size;
    const char* magic;
    ContainerStatus want;
  } cases[] = {
      {0, "VEL\x01", ContainerStatus::too_small},    {499, "VEL\x01", ContainerStatus::too_small},
      {500, "VEL\x01", ContainerStatus::ok},         {500, "REL\x01", ContainerStatus::ok},
      {500, "VEL\x02", ContainerStatus::bad_magic},  {600, "XEL\x01", ContainerStatus::bad_magic},
      {528, "VEL\x01", ContainerStatus::ok},
  };
  for (const Case& c : cases) {
    auto bytes = container_of(c.size, c.magic);
    Container out;
    EXPECT_EQ(open_container(bytes.data(), bytes.size(), out), c.want) << c.size << " " << c.magic;
  }
  auto rel = container_of(500, "REL\x01");
  Container out;
  ASSERT_EQ(open_container(rel.data(), rel.size(), out), ContainerStatus::ok);
  // The first letter R instead of V is what sets this flag.
  EXPECT_TRUE(out.scrambled);
}

TEST(Container, BufferTableMustFitTheContainer) {
  // The table ends at 16 + 32 x 16 = 528, where the first buffer starts, so 100 bytes are left.
  // Sizes are in bytes, not multiplied by the count: 64 + 36 fills the space exactly.
  auto c = container_of(528 + 100);
  set_buffer(c, kRealBuffer, 64, 8);
  set_buffer(c, kBoolBuffer, 36, 36);
  Container out;
  ASSERT_EQ(open_container(c.data(), c.size(), out), ContainerStatus::ok);
  EXPECT_EQ(out.start[kRealBuffer], 528u);
  EXPECT_EQ(out.start[kBoolBuffer], 528u + 64);

  set_buffer(c, kMusicBuffer, 1, 1);  // one byte more than the container holds
  EXPECT_EQ(open_container(c.data(), c.size(), out), ContainerStatus::buffers_overrun);
  // With the 100 bytes already used, a 32-bit sum would wrap to 98 and seem to fit.
  set_buffer(c, kMusicBuffer, 0xFFFFFFFFu, 1);  // sizes that would wrap a 32-bit sum
  set_buffer(c, kPaletteBuffer, 0xFFFFFFFFu, 1);
  EXPECT_EQ(open_container(c.data(), c.size(), out), ContainerStatus::buffers_overrun);
}

TEST(Container, ByteReaderStopsAtTheEnd) {
  const uint8_t data[6] = {1, 0, 0, 0, 2, 0};
  ByteReader r{data, sizeof data};
  EXPECT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.u32(), 0u);  // only two bytes left
  EXPECT_TRUE(r.failed);
  // Still 0, not the 2 at index 4.
  EXPECT_EQ(r.u8(), 0u);
}

// A minimal PE file: DOS header, "PE" signature, COFF header with no optional
// header, and a section table of two sections.
std::vector<uint8_t> minimal_pe(const std::vector<uint8_t>& payload, uint32_t virtual_size) {
  // Rounds up to a multiple of 0x200: a payload of 700 bytes takes 1024 in the file.
  const uint32_t raw = uint32_t((payload.size() + 0x1FF) & ~0x1FFu);
  std::vector<uint8_t> f(0x200 + raw, 0);
  f[0] = 'M', f[1] = 'Z';
  auto put32 = [&](size_t at, uint32_t v) { write_u32(&f[at], v); };
  // The field at 0x3C holds the offset of the PE signature.
  put32(0x3C, 0x80);
  std::memcpy(&f[0x80], "PE\0\0", 4);
  f[0x84] = 0x4C, f[0x85] = 0x01;  // machine i386
  f[0x86] = 2;                     // two sections
  // optional header size 0: the section table follows at 0x98
  std::memcpy(&f[0x98], ".text\0\0\0", 8);
  std::memcpy(&f[0x98 + 40], ".velprg\0", 8);
  // A section header is 40 bytes, so this is the second one: virtual size at 8, size in the file
  // at 16, file offset at 20. The first section stays empty.
  put32(0x98 + 40 + 8, virtual_size);
  put32(0x98 + 40 + 16, raw);
  put32(0x98 + 40 + 20, 0x200);
  std::copy(payload.begin(), payload.end(), f.begin() + 0x200);
  return f;
}

TEST(Locate, FindsTheContainerInAWindowsExecutable) {
  auto c = container_of(700);
  auto pe = minimal_pe(c, uint32_t(c.size()));
  LocatedProgram p = locate_container(pe);
  EXPECT_EQ(p.kind, ProgramKind::windows_executable);
  // The virtual size of 700 cuts off the padding that fills the section to 1024 bytes.
  ASSERT_EQ(p.bytes.size(), c.size());
  EXPECT_EQ(std::memcmp(p.bytes.data(), c.data(), c.size()), 0);

  // A section table that points past the file is cut at the file's end.
  auto broken = minimal_pe(c, 0);
  // The header still promises 1024 bytes at 0x200, but 100 are there.
  broken.resize(0x200 + 100);
  p = locate_container(broken);
  EXPECT_EQ(p.bytes.size(), 100u);
  Container out;
  EXPECT_EQ(open_container(p.bytes.data(), p.bytes.size(), out), ContainerStatus::too_small);
}

TEST(Locate, TruncatedHeadersAreNotPrograms) {
  // The cuts leave nothing, the two letters MZ, the DOS header, the signature without a COFF
  // header, and part of the first section header.
  for (size_t n : {0, 2, 0x40, 0x84, 0xA0}) {
    auto pe = minimal_pe(container_of(600), 600);
    pe.resize(n);
    LocatedProgram p = locate_container(pe);
    Container out;
    EXPECT_NE(open_container(p.bytes.data(), p.bytes.size(), out), ContainerStatus::ok) << n;
  }
}

TEST(Locate, PlainContainerFile) {
  auto c = container_of(600, "REL\x01");
  LocatedProgram p = locate_container(c);
  // A file that starts with the magic itself is passed on whole, scrambled or not.
  EXPECT_EQ(p.kind, ProgramKind::container);
  EXPECT_EQ(p.bytes.size(), 600u);
}

}  // namespace
}  // namespace velmo
