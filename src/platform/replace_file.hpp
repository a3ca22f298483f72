// Every file the engine or its tools create or replace as a whole is written here: into a
// new temporary beside the target (created exclusively, so nothing planted at its name is
// followed), flushed to the disk, then renamed over the target. A failure removes the
// temporary and leaves the old target as it was.
//
// Mode: a regular file being replaced keeps its permission bits (not set-id bits); a new
// file gets `new_mode` less the process's umask. A link at the target's name is replaced
// by the file, never written through.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace velmo {

// A replacement in progress: the open temporary and where it goes.
struct NewFile {
  std::string target;
  std::string temp;
  int fd = -1;
  std::FILE* stream = nullptr;  // when the writer asked for one; it owns `fd` then
  bool published = false;       // renamed over the target already; writing goes on

  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // a replacement never committed leaves no temporary behind
};

// Creates the temporary. False (and errno set) when it cannot be made.
bool new_file_open(NewFile& f, const std::string& target, mode_t new_mode = 0644);
// The same with the temporary's name given: what new_file_open does for each name it
// draws (tests plant links there).
bool new_file_open_at(NewFile& f, const std::string& target, const std::string& temp, mode_t new_mode = 0644);
// A stdio stream over the temporary, for writers that print or seek; null on failure.
std::FILE* new_file_stream(NewFile& f);
bool new_file_write(NewFile& f, const void* bytes, size_t n);
// Flushes, syncs and renames over the target. On failure the temporary is removed.
bool new_file_commit(NewFile& f);
// Renames over the target now and keeps the file open, for a log that must survive its
// writer's crash: what is written later lands in the target. Commit then syncs and closes.
bool new_file_publish(NewFile& f);
// Removes the temporary (a published file stays); the target is untouched. Harmless when nothing is open.
void new_file_abandon(NewFile& f);

// The whole of `bytes` as the new content of `target`.
bool replace_file(const std::string& target, std::span<const uint8_t> bytes, mode_t new_mode = 0644);
bool replace_file(const std::string& target, std::string_view text, mode_t new_mode = 0644);

}  // namespace velmo
