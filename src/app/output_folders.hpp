// Where the tools write: folders made as needed, and the system's reason when a file
// cannot be written.
#pragma once
#include <string>

namespace velmo {

// Makes a folder and the folders above it that are missing ("" and "." need none).
// Returns what went wrong ("cannot make the folder dec: Permission denied"), empty when
// the folder is there.
std::string make_folders(const std::string& dir);

// The same for the folder a file is to be written into.
std::string make_parent_folders(const std::string& file);

// "cannot write PATH: REASON", the reason from errno as the failed write left it.
std::string cannot_write(const std::string& path);

}  // namespace velmo
