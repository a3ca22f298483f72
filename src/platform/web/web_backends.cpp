// The web build opens no module: each backend table a desktop module gives is built in,
// and backend_table() finds it by the module's name. Names without a table here (the
// network transport) give null, so the engine behaves as on a machine without the device.
#include <cstring>
#include <string>

#include "platform/backend_module.hpp"
#include "platform/web/web_tables.hpp"

namespace velmo {

const void* backend_table(const char* name) {
  struct Entry {
    const char* name;
    const void* (*table)();
  };
  static const Entry kTables[] = {
      {"png", web_png_table},       {"icu", web_unicode_table}, {"pango", web_text_table},
      {"gtk", web_window_table},    {"sdl", web_audio_table},   {"sndfile", web_wave_decoder_table},
  };
  for (const Entry& e : kTables)
    if (std::strcmp(e.name, name) == 0) return e.table();
  return nullptr;
}

std::string backend_module_error() { return "not available in the browser"; }

}  // namespace velmo
