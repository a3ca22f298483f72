// The standard palette and the tables that follow from it alone. Kept free of the embedded
// resource so that the build-time lookup generator can compile this file on its own.

#include "runtime/palette.hpp"
#include "runtime/little_endian.hpp"

namespace velmo {

namespace {

struct Rgb {
    std::uint8_t red, green, blue;
};

constexpr std::array<Rgb, k_base_colour_count> k_base_colours = {{
    {255, 0, 0},     {255, 72, 72},   {255, 116, 116}, {255, 166, 158}, {255, 220, 210}, {255, 114, 0},
    {255, 198, 150}, {255, 182, 0},   {255, 192, 96},  {255, 255, 0},   {255, 255, 128}, {255, 255, 192},
    {178, 255, 0},   {0, 255, 0},     {128, 255, 128}, {192, 255, 192}, {0, 255, 146},   {138, 255, 222},
    {0, 255, 255},   {0, 186, 255},   {124, 222, 255}, {0, 128, 255},   {0, 0, 255},     {72, 80, 255},
    {128, 144, 255}, {154, 192, 255}, {210, 238, 255}, {114, 0, 255},   {174, 0, 255},   {198, 162, 255},
    {255, 0, 255},   {255, 128, 255}, {255, 0, 138},   {255, 128, 192}, {255, 186, 210},
}};

// Multipliers (/256, rounded down) of the five darker shades after each base colour.
constexpr std::array<int, k_shades_per_colour - 1> k_shade_multipliers = {216, 176, 132, 88, 44};

constexpr RgbQuad quad(int red, int green, int blue) {
    return RgbQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                   static_cast<std::uint8_t>(red), 0};
}

// Lookup cells are 4 x 4 x 4 colours; each is measured from the colour that a 6-bit component
// widens to (c * 4 + c / 16), so 0 stays 0 and 63 becomes 255 and pure colours hit exactly.
constexpr int widen_component(int c6) { return c6 * 4 + c6 / 16; }

}  // namespace

BitmapInfoHeader shared_bitmap_info_header() {
    BitmapInfoHeader h;
    h.size = static_cast<std::uint32_t>(k_bitmap_info_header_bytes);
    h.width = 32;
    h.height = 32;
    h.planes = 1;
    h.bit_count = 8;
    h.compression = k_bi_rgb;
    h.image_size = 0;
    h.x_resolution = 0;
    h.y_resolution = 0;
    h.colours_used = 0;
    h.colours_important = k_used_colour_count;
    return h;
}

std::array<RgbQuad, 256> standard_palette() {
    std::array<RgbQuad, 256> p{};
    p[k_transparent_index] = quad(149, 34, 140);
    p[k_shadow_index] = quad(97, 30, 111);
    for (int k = 0; k < k_base_colour_count; ++k) {
        const Rgb& c = k_base_colours[k];
        int index = k_first_colour_index + k_shades_per_colour * k;
        p[index] = quad(c.red, c.green, c.blue);
        for (int s = 1; s < k_shades_per_colour; ++s) {
            int m = k_shade_multipliers[s - 1];
            p[index + s] = quad(c.red * m / 256, c.green * m / 256, c.blue * m / 256);
        }
    }
    for (int i = 0; i < 12; ++i) {
        int v = (2805 - 255 * i) / 11;
        p[k_first_grey_index + i] = quad(v, v, v);
    }
    return p;
}

void fill_colour_table(const std::array<RgbQuad, 256>& palette, std::array<std::uint32_t, 256>& table) {
    for (int i = 0; i < 256; ++i) {
        const RgbQuad& q = palette[i];
        table[i] = static_cast<std::uint32_t>(q.red) | (static_cast<std::uint32_t>(q.green) << 8) |
                   (static_cast<std::uint32_t>(q.blue) << 16);
    }
    // The two special colours and the unused range have no colour of their own: black.
    table[k_transparent_index] = 0;
    table[k_shadow_index] = 0;
    for (int i = k_used_colour_count; i < 256; ++i) table[i] = 0;
}

void fill_shadow_table(std::array<std::uint8_t, 256>& table) {
    for (int t = 0; t < 256; ++t) {
        int shadow;
        if (t < k_first_colour_index || t >= k_used_colour_count) {
            shadow = k_black_index;
        } else if (t < k_first_grey_index) {
            // A shadow darkens a colour by one shade; its darkest shade goes to black.
            bool darkest = (t - k_first_colour_index) % k_shades_per_colour == k_shades_per_colour - 1;
            shadow = darkest ? k_black_index : t + 1;
        } else if (t >= k_black_index - 1) {
            shadow = k_black_index;  // the two darkest greys
        } else {
            // Greys darken by two steps. Grey 217 sits where a 36th colour's darkest shade would
            // (2 + 6 * 35 + 5), but it is a grey, so it follows the grey rule: 219, not black.
            shadow = t + 2;
        }
        table[t] = static_cast<std::uint8_t>(shadow);
    }
}

std::uint8_t nearest_palette_index(const std::array<RgbQuad, 256>& palette, int red, int green, int blue) {
    int best = k_first_colour_index;
    int best_distance = -1;
    for (int i = k_first_colour_index; i < k_used_colour_count; ++i) {
        int dr = red - palette[i].red;
        int dg = green - palette[i].green;
        int db = blue - palette[i].blue;
        int d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

void compute_colour_lookup(const std::array<RgbQuad, 256>& palette, std::uint8_t* out) {
    std::size_t offset = 0;
    for (int b = 0; b < 64; ++b)
        for (int g = 0; g < 64; ++g)
            for (int r = 0; r < 64; ++r)
                out[offset++] = nearest_palette_index(palette, widen_component(r), widen_component(g),
                                                      widen_component(b));
}

bool read_bitmap_info_header(const std::uint8_t* bytes, std::size_t size, BitmapInfoHeader& h) {
    if (bytes == nullptr || size < k_bitmap_info_header_bytes) return false;
    h.size = read_u32(bytes + 0);
    h.width = static_cast<std::int32_t>(read_u32(bytes + 4));
    h.height = static_cast<std::int32_t>(read_u32(bytes + 8));
    h.planes = read_u16(bytes + 12);
    h.bit_count = read_u16(bytes + 14);
    h.compression = read_u32(bytes + 16);
    h.image_size = read_u32(bytes + 20);
    h.x_resolution = static_cast<std::int32_t>(read_u32(bytes + 24));
    h.y_resolution = static_cast<std::int32_t>(read_u32(bytes + 28));
    h.colours_used = read_u32(bytes + 32);
    h.colours_important = read_u32(bytes + 36);
    return true;
}

void write_bitmap_info_header(const BitmapInfoHeader& h, std::uint8_t* out) {
    write_u32(out + 0, h.size);
    write_u32(out + 4, static_cast<std::uint32_t>(h.width));
    write_u32(out + 8, static_cast<std::uint32_t>(h.height));
    write_u16(out + 12, h.planes);
    write_u16(out + 14, h.bit_count);
    write_u32(out + 16, h.compression);
    write_u32(out + 20, h.image_size);
    write_u32(out + 24, static_cast<std::uint32_t>(h.x_resolution));
    write_u32(out + 28, static_cast<std::uint32_t>(h.y_resolution));
    write_u32(out + 32, h.colours_used);
    write_u32(out + 36, h.colours_important);
}

}  // namespace velmo
