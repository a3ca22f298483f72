// Start-up build of the palette tables and conversion of outside colour tables onto the palette.

#include "runtime/palette.hpp"

#include "runtime/palette_codec.hpp"
#include "runtime/palette_resource.hpp"

namespace velmo {

namespace {

std::uint32_t quad_value(const RgbQuad& q) {
    return static_cast<std::uint32_t>(q.blue) | (static_cast<std::uint32_t>(q.green) << 8) |
           (static_cast<std::uint32_t>(q.red) << 16) | (static_cast<std::uint32_t>(q.reserved) << 24);
}

std::uint32_t quad_value(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

bool build_palette(PaletteState& state, const std::uint8_t* resource, std::size_t resource_size) {
    state.bitmap_info.header = shared_bitmap_info_header();
    state.bitmap_info.colours = standard_palette();
    fill_colour_table(state.bitmap_info.colours, state.colour_table);
    fill_shadow_table(state.shadow_table);
    state.colour_map.fill(0);
    state.lookup.fill(0);

    if (resource == nullptr || resource_size < k_loader_prefix.size()) return false;
    // The prefix is skipped unchecked; only the stream behind it matters.
    std::size_t written = decompress(state.lookup.data(), state.lookup.size(), resource + k_loader_prefix.size(),
                                     resource_size - k_loader_prefix.size());
    // A stream that stops short would leave entries 0 (transparent) in the lookup, which must
    // never yield 0 or 1: such a resource counts as missing.
    return written == state.lookup.size();
}

bool build_palette(PaletteState& state) { return build_palette(state, loader_resource, loader_resource_size); }

bool convert_colour_table(PaletteState& state, const BitmapInfoHeader& header, const std::uint8_t* table,
                          std::size_t table_size) {
    std::uint32_t count = header.colours_used;
    if (count == 0) {
        if (header.bit_count > 8) return false;  // 2^9 and more: too many colours
        count = 1u << header.bit_count;
    }
    if (count < 1 || count > 256) return false;

    std::size_t present = table == nullptr ? 0 : table_size / k_rgb_quad_bytes;
    if (present > count) present = count;

    const std::uint32_t transparent = quad_value(state.bitmap_info.colours[k_transparent_index]);
    const std::uint32_t shadow = quad_value(state.bitmap_info.colours[k_shadow_index]);
    for (std::size_t i = 0; i < present; ++i) {
        const std::uint8_t* q = table + i * k_rgb_quad_bytes;
        std::uint32_t value = quad_value(q);
        std::uint8_t index;
        if (value == transparent)
            index = k_transparent_index;
        else if (value == shadow)
            index = k_shadow_index;
        else
            index = colour_lookup(state, q[2], q[1], q[0]);
        state.colour_map[i] = index;
    }
    // Colours past the table, and those a short table fails to hold, become black.
    for (std::size_t i = present; i < state.colour_map.size(); ++i) state.colour_map[i] = k_black_index;
    return true;
}

bool convert_colour_table(PaletteState& state, const std::uint8_t* bitmap_info, std::size_t size) {
    BitmapInfoHeader header;
    if (!read_bitmap_info_header(bitmap_info, size, header)) return false;
    return convert_colour_table(state, header, bitmap_info + k_bitmap_info_header_bytes,
                                size - k_bitmap_info_header_bytes);
}

}  // namespace velmo
