// Which text rasteriser text output uses.
#include "platform/text/text_rasteriser.hpp"

namespace velmo {
namespace {
TextRasteriser g_override;
}  // namespace

TextRasteriser text_rasteriser() { return g_override.ops ? g_override : pango_text_rasteriser(); }

void set_text_rasteriser(const TextRasteriser* r) { g_override = r ? *r : TextRasteriser{}; }

}  // namespace velmo
