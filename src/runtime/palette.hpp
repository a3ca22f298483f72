#pragma once

// The fixed 256-colour palette every pixel indexes, and the tables derived from it:
// colour numbers, shadows, the 18-bit colour lookup and the colour map used when an
// outside colour table (an image file's, a sprite file's) is brought onto the palette.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmo {

// Special and range indexes of the palette.
inline constexpr int k_transparent_index = 0;
inline constexpr int k_shadow_index = 1;
inline constexpr int k_first_colour_index = 2;     // 35 colours x 6 shades: 2..211
inline constexpr int k_base_colour_count = 35;
inline constexpr int k_shades_per_colour = 6;
inline constexpr int k_first_grey_index = 212;     // white
inline constexpr int k_black_index = 223;          // darkest grey
inline constexpr int k_used_colour_count = 224;    // 224..255 are never used by images

inline constexpr std::size_t k_colour_lookup_size = 262144;  // 64 x 64 x 64
inline constexpr std::uint32_t k_bi_rgb = 0;                 // uncompressed pixels
inline constexpr std::size_t k_bitmap_info_header_bytes = 40;
inline constexpr std::size_t k_rgb_quad_bytes = 4;

// One colour table entry as it lies in a device-independent bitmap: blue, green, red, reserved.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};

// The 40-byte header of a device-independent bitmap (all fields little-endian on disk).
struct BitmapInfoHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    std::int32_t x_resolution = 0;
    std::int32_t y_resolution = 0;
    std::uint32_t colours_used = 0;
    std::uint32_t colours_important = 0;
};

// Header plus the full 256-entry colour table: the shape written in front of 8-bit pixel data.
struct BitmapInfo {
    BitmapInfoHeader header;
    std::array<RgbQuad, 256> colours;
};

// Everything the palette subsystem owns. Built once by build_palette, read-only afterwards
// except for colour_map, which convert_colour_table overwrites.
struct PaletteState {
    BitmapInfo bitmap_info;                        // shared 8-bit header + standard palette
    std::array<std::uint32_t, 256> colour_table{};  // r + 256 g + 65536 b; 0 for 0, 1, 224..255
    std::array<std::uint8_t, 256> shadow_table{};   // index a shadow pixel turns index t into
    std::array<std::uint8_t, 256> colour_map{};     // filled by convert_colour_table
    std::array<std::uint8_t, k_colour_lookup_size> lookup{};  // 18-bit colour -> palette index
};

// --- Pure tables (no resource needed; shared with the build-time lookup generator) ---

// The shared 8-bit header: 40, 32 x 32, 1 plane, 8 bits, uncompressed, 224 important colours.
BitmapInfoHeader shared_bitmap_info_header();
// The standard palette as colour-table entries {b, g, r, 0}; entries 224..255 are zero.
std::array<RgbQuad, 256> standard_palette();
void fill_colour_table(const std::array<RgbQuad, 256>& palette, std::array<std::uint32_t, 256>& table);
void fill_shadow_table(std::array<std::uint8_t, 256>& table);
// Nearest palette colour among indexes 2..223 for 8-bit components (squared Euclidean distance,
// lowest index on a tie).
std::uint8_t nearest_palette_index(const std::array<RgbQuad, 256>& palette, int red, int green, int blue);
// Computes the whole 18-bit lookup the slow way; `out` holds k_colour_lookup_size bytes.
void compute_colour_lookup(const std::array<RgbQuad, 256>& palette, std::uint8_t* out);

// Offset of a colour in the 18-bit lookup; each component is taken as its top six bits.
constexpr std::size_t colour_lookup_offset(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::size_t>(blue >> 2) * 4096 + static_cast<std::size_t>(green >> 2) * 64 +
           static_cast<std::size_t>(red >> 2);
}

// --- Building ---

// Builds every table; expands the 18-bit lookup from a "LOADER" resource (6-byte prefix, then the
// compressed stream). Returns false when the resource is missing, shorter than its prefix, or does
// not expand to the full lookup; start-up then ends with exit code 251.
bool build_palette(PaletteState& state, const std::uint8_t* resource, std::size_t resource_size);
// The same with the resource embedded in the engine at build time.
bool build_palette(PaletteState& state);

// --- Lookups ---

inline std::uint8_t colour_lookup(const PaletteState& state, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue) {
    return state.lookup[colour_lookup_offset(red, green, blue)];
}

// A program's colour number: red + 256 green + 65536 blue; higher bits are ignored.
inline std::uint8_t colour_number_lookup(const PaletteState& state, std::uint32_t number) {
    return colour_lookup(state, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                         static_cast<std::uint8_t>(number >> 16));
}

// --- Outside colour tables ---

// Little-endian 40-byte header bytes <-> record. read returns false when fewer than 40 bytes.
bool read_bitmap_info_header(const std::uint8_t* bytes, std::size_t size, BitmapInfoHeader& header);
void write_bitmap_info_header(const BitmapInfoHeader& header, std::uint8_t* out /* 40 bytes */);

// Fills state.colour_map from a colour table of `table_size` bytes (RgbQuad entries) that belongs
// to `header`. The colour count is colours_used, or 2^bit_count when that is 0. Only for 1..256
// colours: an entry equal (all four bytes) to palette colour 0 maps to 0, to colour 1 maps to 1,
// any other entry through the lookup; map entries past the count are 223. Entries that the count
// promises but the table bytes do not hold are treated as past the count (223), so a short table
// is never read beyond its end. Any other count leaves the map unchanged and returns false.
bool convert_colour_table(PaletteState& state, const BitmapInfoHeader& header, const std::uint8_t* table,
                          std::size_t table_size);
// The same for a 40-byte header directly followed by its colour table. Fewer than 40 bytes leave
// the map unchanged and return false.
bool convert_colour_table(PaletteState& state, const std::uint8_t* bitmap_info, std::size_t size);

}  // namespace velmo
