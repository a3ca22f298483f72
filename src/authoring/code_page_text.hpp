// Conversions between the UTF-8 of source files and the code page bytes that program
// texts are stored in. U+F700 to U+F7FF stand for raw bytes 0 to 255, so that any byte
// sequence survives a trip through source form.
#pragma once
#include <string>
#include <string_view>

namespace velmo {

// Returns false when a character has no byte in the code page (`bad` receives it).
bool utf8_to_code_page(std::string_view utf8, int code_page, std::string& out, std::string& bad);

// Bytes that do not come back to themselves through the code page are written as raw bytes.
std::string code_page_to_utf8(std::string_view bytes, int code_page);

}  // namespace velmo
