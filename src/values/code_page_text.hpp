// Conversions between UTF-8 and the bytes of a given code page (program texts of one
// language block, window texts at the platform boundary). For source files U+F700 to
// U+F7FF stand for raw bytes 0 to 255, so that any byte sequence survives a trip through
// source form.
#pragma once
#include <string>
#include <string_view>

namespace velmo {

// Returns false when a character has no byte in the code page (`bad` receives it).
bool utf8_to_code_page(std::string_view utf8, int code_page, std::string& out, std::string& bad);

// How a byte without a character of its own in the code page is written.
enum class Unmapped { raw_byte, replacement };  // U+F700 + byte, or U+FFFD

// Bytes that do not come back to themselves through the code page are written as raw
// bytes (for source files) or as the replacement character (for display).
std::string code_page_to_utf8(std::string_view bytes, int code_page, Unmapped unmapped = Unmapped::raw_byte);

}  // namespace velmo
