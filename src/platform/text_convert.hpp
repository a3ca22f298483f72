// Engine texts are bytes in the code page of the current language; the desktop wants
// UTF-8. The conversion happens only here, at the platform boundary.
#pragma once
#include <string>
#include <string_view>

namespace velmo {

// Bytes without a character in the code page become U+FFFD.
std::string code_page_to_utf8_text(std::string_view bytes, int code_page);

}  // namespace velmo
