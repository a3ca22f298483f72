// Finding the program container: in our own executable (a packed program), in a
// container file, in another packed velmo executable, or in a Windows executable's
// ".velprg" section. The file stays mapped read-only for the whole run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmo {

// The record that `velmo pack` patches in the engine's initialised data. The signature
// lets the packer find it in the file; the rest is the marker proper.
struct ContainerMarker {
  char signature[16];  // "velmo-container"
  char tag[4];         // "VEL" and a zero byte; also the prefix of temporary file names
  uint32_t zero1;
  uint32_t offset;     // file offset of the container in the executable
  uint32_t size;       // container size in bytes; 0 = not a packed program
  uint32_t zero2;
};
static_assert(sizeof(ContainerMarker) == 36);

// The signature, as the packer searches for it. Kept only inside the marker itself: any
// other copy in the executable's data could be mistaken for the marker.
std::span<const uint8_t, 16> marker_signature();

// The marker as it stands in this executable's data (size 0 unless packed).
ContainerMarker own_marker();

// A read-only mapping of a whole file.
struct MappedFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string path;
};
std::optional<MappedFile> map_file(const std::string& path);  // kept until exit

enum class ProgramKind { container, packed_executable, windows_executable, unknown };

struct LocatedProgram {
  ProgramKind kind = ProgramKind::unknown;
  std::span<const uint8_t> bytes;  // the container's bytes (possibly empty or too small)
};

// Where the container lies inside a file's bytes. Never reads outside `file`.
LocatedProgram locate_container(std::span<const uint8_t> file);

// The container range of a Windows executable's ".velprg" section, if it has one.
std::optional<std::span<const uint8_t>> pe_section(std::span<const uint8_t> file, const char* name);

// Offset of the marker record inside an executable image, if present.
std::optional<size_t> find_marker(std::span<const uint8_t> file);

}  // namespace velmo
