/*
 * Looks up the "png" backend table and gives it its type.
 */
#include "platform/png_codec.hpp"

#include "platform/backend_module.hpp"

namespace velmo {

const PngCodecTable* png_codec() { return static_cast<const PngCodecTable*>(backend_table("png")); }

}  // namespace velmo
