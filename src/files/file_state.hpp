// The program's two files (the read file and the write file, each chosen by name and
// buffered in one window), the file error flag and the current folder. Light on purpose:
// the engine record holds it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "values/text.hpp"

namespace velmo {

inline constexpr int32_t kFileWindowBytes = 61440;
inline constexpr int32_t kReadWindowBehind = 15360;  // kept before the requested byte
inline constexpr int32_t kIdleCloseTicks = 10;

struct DriveMap;

struct FilesState {
  const DriveMap* drives = nullptr;  // the run's drive map (set at start)

  // Names as the program gave them (engine code page), trimmed.
  Text read_name, write_name;

  int read_fd = -1;
  int32_t read_pos = 0;
  int32_t read_start = 0;  // file offset of the window's first byte
  int32_t read_count = 0;  // valid bytes in the window; 0 = empty
  std::vector<uint8_t> read_buffer;

  // The pending bytes are also flushed from a signal handler: the byte is stored
  // before the count that covers it, and the handler writes only what the count covers.
  int write_fd = -1;
  int32_t write_pos = 0;
  int32_t write_start = 0;           // file offset of the first pending byte
  volatile int32_t write_count = 0;  // pending bytes; 0 = nothing to flush
  std::vector<uint8_t> write_buffer;

  bool error = false;       // set by every failure, cleared only by the program
  bool unicode = false;     // texts in 16-bit little-endian characters
  int32_t fixed_length = 10;
  int32_t idle = 0;         // ticks until both files are closed

  // The current folder as a full Windows path (UTF-8), and the folder last current on
  // each drive, for changing drives.
  std::string current;
  std::array<std::string, 26> drive_current;
};

}  // namespace velmo
