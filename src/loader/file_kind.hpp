// What a file is when it is not a program: so that a wrong file gets a message that
// names it ("an ELF executable", "a PNG picture") instead of a bare "not a program".
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "loader/locate.hpp"

namespace velmo {

// A phrase naming the kind of file these bytes start with ("an ELF executable (a Linux
// program)"), or empty when the bytes are of no kind we know.
std::string describe_file_kind(std::span<const uint8_t> bytes);

// Text a person wrote: no NUL, and no control bytes but tab, line feed, carriage return
// and form feed, in the first 64 KiB. An empty file is text.
bool looks_like_text(std::span<const uint8_t> bytes);

// The reason a file whose container failed its checks cannot run, after the file name and
// ": ". `status` is the container reader's reason ("not a program (...)"); a file that holds
// no container at all and is of a known kind is named instead.
std::string not_a_program_text(std::span<const uint8_t> file, const LocatedProgram& located, const std::string& status);

// A message made safe for a terminal: control bytes (and DEL) become <0xNN>; line feeds
// and tabs stay.
std::string printable(const std::string& text);

}  // namespace velmo
