// Which text rasteriser text output uses. The pango one lives in the module velmo-pango.so,
// opened on the first text drawn; without it text draws nothing.
#include "platform/text/text_rasteriser.hpp"

#include "platform/backend_module.hpp"

namespace velmo {
namespace {

TextRasteriser g_override;

bool draw_nothing(void*, const FontSpec&, const std::vector<TextLine>&, TextMask&) { return false; }
std::vector<std::string> no_families(void*) { return {}; }
const TextRasteriserOps kNoText = {draw_nothing, no_families};

}  // namespace

TextRasteriser pango_text_rasteriser() {
  static const auto* ops = static_cast<const TextRasteriserOps*>(backend_table("pango"));
  return {ops ? ops : &kNoText, nullptr};
}

TextRasteriser text_rasteriser() { return g_override.ops ? g_override : pango_text_rasteriser(); }

void set_text_rasteriser(const TextRasteriser* r) { g_override = r ? *r : TextRasteriser{}; }

}  // namespace velmo

// Fontconfig keeps its caches until the process ends, and tearing them down at exit races
// with pango's own threads; leak checkers are told to leave those allocations alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// Without the table of suppressions used, which would make two runs' error output differ.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
