/*
 * Turns code-page bytes into UTF-8. Pure ASCII comes back unchanged without calling ICU; other
 * text goes through ICU's converter for the page, then windows-1252 if that fails, and finally
 * becomes one question mark per byte.
 */
#include "platform/text_convert.hpp"

#include <unicode/ucnv.h>

#include <vector>

namespace velmo {

std::string code_page_to_utf8_text(std::string_view bytes, int code_page) {
  bool ascii = true;
  for (char c : bytes) ascii = ascii && (static_cast<unsigned char>(c) < 0x80);
  if (ascii) return std::string(bytes);

  std::string name = "windows-" + std::to_string(code_page == 0 ? 1252 : code_page);
  UErrorCode err = U_ZERO_ERROR;
  std::vector<char> out(bytes.size() * 4 + 4);
  int32_t n = ucnv_convert("UTF-8", name.c_str(), out.data(), int32_t(out.size()), bytes.data(),
                           int32_t(bytes.size()), &err);
  if (U_FAILURE(err)) {
    // ICU functions return at once when handed a failure code, so the second try needs it cleared.
    err = U_ZERO_ERROR;
    n = ucnv_convert("UTF-8", "windows-1252", out.data(), int32_t(out.size()), bytes.data(),
                     int32_t(bytes.size()), &err);
  }
  if (U_FAILURE(err) || n < 0) return std::string(bytes.size(), '?');
  return std::string(out.data(), size_t(n));
}

}  // namespace velmo
