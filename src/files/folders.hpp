// Whole files, folders and drives: creating, deleting, copying, moving and listing,
// attributes and times, the current folder and the current drive's facts. Each
// operation on a whole file by name closes the read file and the write file first;
// every failure sets the file error flag.
#pragma once
#include <cstdint>
#include <string>

#include "files/file_state.hpp"

namespace velmo {

// Attribute bits as programs see them.
inline constexpr uint32_t kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4, kAttrDirectory = 16,
                          kAttrArchive = 32, kAttrTemporary = 256, kAttrCompressed = 2048, kAttrOffline = 4096;

enum class FileTime : uint8_t { create, access, write };

// The operand texts of these are trimmed by the callers where the language trims them.
bool file_create(FilesState& f, const Text& path);
bool dir_create(FilesState& f, const Text& path);
bool file_delete(FilesState& f, const Text& path);
bool file_exists(FilesState& f, const Text& path);

// The current folder (at most 259 characters, else the empty text with the flag) and
// changing it (a folder that does not exist sets the flag and changes nothing).
Text dir_current(FilesState& f);
bool dir_change(FilesState& f, const Text& path);
// Makes a mapped drive current (its folder last current in this run, else its root).
bool drive_change(FilesState& f, char letter);

// Facts of the current drive: 0 (empty text) with the flag when they cannot be had.
double disk_size(FilesState& f);
double disk_free(FilesState& f);
Text disk_label(FilesState& f);
void disk_label_set(FilesState& f, const Text& label);
double disk_serial(FilesState& f);
double disk_type(FilesState& f);

// The read file to the write file name: copying refuses an existing target.
bool file_copy(FilesState& f);
bool file_move(FilesState& f);

// The attribute bits of a host file (of the read file for the test, the write file for
// setting).
uint32_t host_attributes(const std::string& host, bool& ok);
bool attribute_test(FilesState& f, uint32_t bit);
void attribute_set(FilesState& f, uint32_t bit, bool on);

double file_time_get(FilesState& f, FileTime which);
void file_time_set(FilesState& f, FileTime which, double value);

// Names found by ";"-separated patterns (default "*.*"), each followed by CR LF.
Text file_list(FilesState& f, const Text& patterns);

}  // namespace velmo
