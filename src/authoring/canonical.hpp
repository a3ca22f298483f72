// The canonical form of a container: one line per fact that decides what the program
// does or shows, so that two containers compare by value. Texts are given by their
// contents in every language block (their numbering is left aside), standard elements by
// their IMPORT name (the IMPORT order is left aside), and numbers and logic values that
// elements refer to by value. Buffer names, extra fields, the palette, CLASS and STRUC,
// which the engine never reads, are left out.
#pragma once
#include <string>

#include "authoring/image.hpp"

namespace velmo {

std::string canonical_listing(const ProgramImage& img);

// The buffer by which the loader reads an element's data index: variables of GLOBAL
// and LOCAL by their type, list index and step as Numbers, any other element by its data
// block.
int typed_buffer(bool in_program, const Element& e);

// The first line where two listings differ, as "LINE_A | LINE_B"; empty when they are
// equal.
std::string canonical_difference(const std::string& a, const std::string& b);

}  // namespace velmo
