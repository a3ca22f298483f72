// The read file and the write file: opening on demand, the 61440-byte windows, single
// and bulk byte access at the two positions, flushing and closing. Every failure sets
// the file error flag and the program goes on: reads give 0, writes are dropped.
//
// The write file is written only with positioned writes (pwrite), so a flush can be
// repeated from a signal handler at any moment without disturbing a file offset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/file_state.hpp"

namespace velmo {

// The name's full Windows path (UTF-8) against the current folder, and its host path;
// both empty when the name is refused (see full_windows_path).
std::string full_path_of(const FilesState& f, const Text& name, bool wildcards = false);
std::string host_path_of(const FilesState& f, const Text& name, bool wildcards = false);

// Open if not open yet; false (error flag set) when the file cannot be opened. Every
// attempt restarts the idle countdown.
bool open_read(FilesState& f);
bool open_write(FilesState& f);

// One byte at the read position (0 past the end, with the flag); the position advances.
uint8_t read_byte(FilesState& f);
// Up to n bytes; returns how many were read (fewer at the end of the file, with the flag).
size_t read_bytes(FilesState& f, uint8_t* out, size_t n);

// One byte at the write position, collected in the window; the position advances.
void write_byte(FilesState& f, uint8_t b);
void write_bytes(FilesState& f, const uint8_t* bytes, size_t n);

// Writes the pending bytes; the window then starts at the write position.
void flush_write(FilesState& f);
// Both files closed, the read window emptied, the pending bytes written first.
void close_files(FilesState& f);
// One timer tick of the idle countdown: both files close when it runs out.
void files_idle_tick(FilesState& f);

// The names: both files closed, the position 0, the name trimmed.
void set_read_name(FilesState& f, const Text& name);
void set_write_name(FilesState& f, const Text& name);
// Rounded; negative (and NaN) give 0.
void set_read_position(FilesState& f, double v);
void set_write_position(FilesState& f, double v);

// The read file's size, pending writes flushed first; 0 with the flag on failure.
double read_file_size(FilesState& f);
// Both files closed, then the write file cut or extended to the rounded size.
void set_write_file_size(FilesState& f, double v);

// From a signal handler: writes the window's pending bytes with async-signal-safe calls
// only. Nothing else is touched.
void flush_pending_for_signal(const FilesState& f) noexcept;

}  // namespace velmo
