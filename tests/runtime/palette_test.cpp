/*
 * Checks the palette tables, the compressed colour lookup behind them and the conversion of a
 * bitmap's colour table to palette indices. Read-only tests share one built state, while
 * conversion tests write to colour_map and so build their own. The decompressor is first driven by
 * streams assembled bit by bit, so its format is pinned down without help from the compressor;
 * round trips then check the two against each other. Guard bytes behind the output show whether
 * decoding wrote too far.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/palette.hpp"
#include "runtime/palette_codec.hpp"
#include "runtime/palette_resource.hpp"

namespace velmo {
namespace {

// Channels are ints because gtest prints them as plain numbers, while a byte would be shown as a
// character.
struct Rgb {
    int red, green, blue;
};

Rgb rgb_of(const RgbQuad& q) { return {q.red, q.green, q.blue}; }

// A palette state built once from the embedded resource; tests that change the colour map
// make their own.
const PaletteState& built() {
    // The lambda runs on the first call, so a failed build is recorded in whichever test asks
    // first; later callers get the same state without another check.
    static const std::unique_ptr<PaletteState> state = [] {
        auto s = std::make_unique<PaletteState>();
        EXPECT_TRUE(build_palette(*s));
        return s;
    }();
    return *state;
}

std::unique_ptr<PaletteState> fresh_built() {
    auto s = std::make_unique<PaletteState>();
    EXPECT_TRUE(build_palette(*s));
    return s;
}

// ------------------------------------------------------------------ palette and tables

TEST(Palette, DocumentedColours) {
    struct Case {
        int index;
        Rgb colour;
    };
    const Case cases[] = {
        {0, {149, 34, 140}},  {1, {97, 30, 111}},   {2, {255, 0, 0}},       {3, {215, 0, 0}},
        {5, {131, 0, 0}},     {7, {43, 0, 0}},      {56, {255, 255, 0}},    {80, {0, 255, 0}},
        {134, {0, 0, 255}},   {158, {210, 238, 255}}, {162, {72, 81, 87}},  {211, {43, 31, 36}},
        {212, {255, 255, 255}}, {217, {139, 139, 139}}, {223, {0, 0, 0}},
    };
    const auto& colours = built().bitmap_info.colours;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Rgb got = rgb_of(colours[c.index]);
        EXPECT_EQ(got.red, c.colour.red);
        EXPECT_EQ(got.green, c.colour.green);
        EXPECT_EQ(got.blue, c.colour.blue);
    }
}

TEST(Palette, ShadesGreysAndUnusedEntries) {
    const auto& colours = built().bitmap_info.colours;
    // Entries 2 to 211 are 35 ramps of six: a base colour, then five darker shades. Each channel
    // is multiplied and divided by 256, rounding down. Red at index 2 gives 255 * 216 / 256 = 215
    // at index 3 and 255 * 44 / 256 = 43 at index 7.
    const int multipliers[5] = {216, 176, 132, 88, 44};
    for (int k = 0; k < 35; ++k) {
        const RgbQuad& base = colours[2 + 6 * k];
        for (int s = 1; s <= 5; ++s) {
            const RgbQuad& shade = colours[2 + 6 * k + s];
            SCOPED_TRACE(2 + 6 * k + s);
            EXPECT_EQ(shade.red, base.red * multipliers[s - 1] / 256);
            EXPECT_EQ(shade.green, base.green * multipliers[s - 1] / 256);
            EXPECT_EQ(shade.blue, base.blue * multipliers[s - 1] / 256);
        }
    }
    // Twelve greys from white to black, each 255 * (11 - i) / 11 rounded down: i = 1 gives 231 and
    // i = 5 gives 139.
    const int greys[12] = {255, 231, 208, 185, 162, 139, 115, 92, 69, 46, 23, 0};
    for (int i = 0; i < 12; ++i) {
        const RgbQuad& q = colours[212 + i];
        EXPECT_EQ(q.red, greys[i]);
        EXPECT_EQ(q.green, greys[i]);
        EXPECT_EQ(q.blue, greys[i]);
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(colours[i].reserved, 0) << i;
    for (int i = 224; i < 256; ++i) {
        const RgbQuad& q = colours[i];
        // The OR of the three channels is zero exactly when each of them is zero, so one check
        // proves the entry black.
        EXPECT_EQ(q.red | q.green | q.blue, 0) << i;
    }
}

TEST(Palette, SharedBitmapInfoHeaderBytes) {
    const BitmapInfoHeader& h = built().bitmap_info.header;
    std::uint8_t bytes[40];
    write_bitmap_info_header(h, bytes);
    // Fields are little-endian whatever the host. The last four bytes are the count of important
    // colours, 224, which covers indices 0 to 223 and leaves out the unused black tail.
    const std::uint8_t expected[40] = {40, 0, 0, 0, 32, 0, 0, 0, 32, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                                       0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 224, 0, 0, 0};
    for (int i = 0; i < 40; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;

    BitmapInfoHeader back;
    ASSERT_TRUE(read_bitmap_info_header(bytes, sizeof bytes, back));
    EXPECT_EQ(back.colours_important, 224u);
    EXPECT_EQ(back.bit_count, 8);
    EXPECT_EQ(back.width, 32);
    // One byte short of the 40-byte header must be refused.
    EXPECT_FALSE(read_bitmap_info_header(bytes, 39, back));
}

TEST(Palette, ColourTable) {
    // Red sits in the low byte and blue in the high one, the reverse of the usual 0xRRGGBB.
    // Entries 0 and 1 are zero here although the palette itself gives them colours.
    const auto& table = built().colour_table;
    EXPECT_EQ(table[2], 0x0000FFu);    // red
    EXPECT_EQ(table[80], 0x00FF00u);   // green
    EXPECT_EQ(table[134], 0xFF0000u);  // blue
    EXPECT_EQ(table[212], 0xFFFFFFu);
    EXPECT_EQ(table[158], 210u + 256u * 238u + 65536u * 255u);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0u);
    for (int i = 224; i < 256; ++i) EXPECT_EQ(table[i], 0u) << i;
}

TEST(Palette, ShadowTable) {
    // In a ramp the shadow is the next darker shade, and the darkest one goes to black: 2 gives 3,
    // 7 gives 223. Greys move two steps and stop at black, so 212 gives 214 and 222 gives 223.
    // Indices 0, 1 and those past 223 also map to black.
    struct Case {
        int index, shadow;
    };
    const Case cases[] = {
        {212, 214}, {223, 223}, {2, 3},     {7, 223},   {217, 219}, {0, 223},   {1, 223},
        {224, 223}, {255, 223}, {222, 223}, {221, 223}, {216, 218}, {218, 220}, {6, 7},
        {8, 9},     {13, 223},  {210, 211}, {211, 223},
    };
    const auto& shadow = built().shadow_table;
    for (const Case& c : cases) EXPECT_EQ(shadow[c.index], c.shadow) << c.index;
}

// ------------------------------------------------------------------ 18-bit lookup

TEST(ColourLookup, TellingEntries) {
    // Each channel keeps its upper six bits, so 128 and 131 both fall in cell 32. Grey 128 goes to
    // 217, whose value 139 is nearer than the 115 of 218. The colour of entry 0, (149, 34, 140),
    // gives 185, as the lookup does not return the two special entries.
    struct Case {
        int red, green, blue, index;
    };
    const Case cases[] = {
        {255, 0, 0, 2},       {0, 255, 0, 80},  {0, 0, 255, 134},     {255, 255, 0, 56}, {255, 255, 255, 212},
        {0, 0, 0, 223},       {128, 0, 0, 5},   {128, 128, 128, 217}, {149, 34, 140, 185},
        {131, 129, 128, 217},  // same 4 x 4 x 4 cell as (128, 128, 128)
    };
    const PaletteState& s = built();
    for (const Case& c : cases) {
        EXPECT_EQ(colour_lookup(s, static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                                static_cast<std::uint8_t>(c.blue)),
                  c.index)
            << c.red << "," << c.green << "," << c.blue;
        std::uint32_t number = static_cast<std::uint32_t>(c.red + 256 * c.green + 65536 * c.blue);
        EXPECT_EQ(colour_number_lookup(s, number), c.index);
        EXPECT_EQ(colour_number_lookup(s, number | 0xFF000000u), c.index);  // high byte ignored
    }
}

TEST(ColourLookup, EmbeddedTableIsTheNearestColourTable) {
    const PaletteState& s = built();
    // The nearest colours are computed again from the finished palette, so a change to either the
    // palette or the embedded table shows up here. Mismatches are counted and reported once
    // instead of one failure per cell.
    std::vector<std::uint8_t> expected(k_colour_lookup_size);
    compute_colour_lookup(s.bitmap_info.colours, expected.data());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < k_colour_lookup_size; ++i) {
        // Entries 0 and 1 and the unused ones from 224 on must not be chosen for an ordinary
        // colour.
        ASSERT_GE(s.lookup[i], 2) << i;
        ASSERT_LE(s.lookup[i], 223) << i;
        if (s.lookup[i] != expected[i]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(ColourLookup, BuildRejectsMissingOrDamagedResource) {
    // The same state goes through four failed builds and then a good one, so a failure must not
    // stop a later build from succeeding.
    auto s = std::make_unique<PaletteState>();
    EXPECT_FALSE(build_palette(*s, nullptr, 0));
    EXPECT_FALSE(build_palette(*s, loader_resource, 5));
    EXPECT_FALSE(build_palette(*s, loader_resource, 6));
    EXPECT_FALSE(build_palette(*s, loader_resource, loader_resource_size / 2));
    // The tables that need no resource are still built.
    EXPECT_EQ(s->shadow_table[212], 214);
    EXPECT_EQ(s->colour_table[2], 0xFFu);

    // The prefix is skipped, not checked.
    std::vector<std::uint8_t> copy(loader_resource, loader_resource + loader_resource_size);
    // These checks make sure that writing 0xAA below really alters the prefix.
    ASSERT_EQ(copy[0], 27);
    ASSERT_EQ(std::string(copy.begin() + 1, copy.begin() + 4), "XCD");
    copy[0] = copy[1] = copy[5] = 0xAA;
    EXPECT_TRUE(build_palette(*s, copy.data(), copy.size()));
    EXPECT_EQ(colour_lookup(*s, 255, 255, 255), 212);
}

// ------------------------------------------------------------------ decompressor

// Writes a stream by hand in the decoder's order: bits as '0'/'1' strings (spaces ignored),
// each control word placed where its first bit is needed.
class HandStream {
public:
    // A control word of 16 bits is reserved at the moment a bit is needed and none is free. Bytes
    // added later land behind it, while further bits still go back into it. Calls must therefore
    // follow the decoder's reading order, or bytes and control words change places.
    HandStream& bits(const std::string& text) {
        for (char ch : text) {
            if (ch == ' ') continue;
            if (used_ == 16) {
                word_ = bytes_.size();
                bytes_.push_back(0);
                bytes_.push_back(0);
                used_ = 0;
            }
            // Bits fill each byte from the lowest upwards, first byte first: bit 9 of a word is
            // bit 1 of its second byte.
            if (ch == '1') bytes_[word_ + static_cast<std::size_t>(used_ / 8)] |= static_cast<std::uint8_t>(1 << (used_ % 8));
            ++used_;
        }
        return *this;
    }
    HandStream& byte(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    // The flag comes first because it may open a new control word, which has to lie in front of
    // the literal's byte.
    HandStream& literal(std::uint8_t v) { return bits("0").byte(v); }
    // The marker is a match flag, the long length code and 255. A long match of 24 plus its byte
    // can thus reach 24 + 254 = 278 at most.
    HandStream& end() { return bits("1 1110").byte(255); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t word_ = 0;
    // Starting at 16 means that no word is open yet, so the first bit reserves one.
    int used_ = 16;
};

// Fills output buffers before decoding; a byte still holding it where nothing was due shows that
// the decoder stayed within bounds.
constexpr std::uint8_t k_untouched = 0xEE;

struct Decoded {
    std::size_t written;
    std::vector<std::uint8_t> out;  // the whole buffer, past dst_size included
};

// The buffer is always larger than the dst_size given to the decoder, by eight bytes unless a
// larger buffer_size is asked for, so writes past the limit can be seen in it.
Decoded decode(const std::vector<std::uint8_t>& stream, std::size_t dst_size, std::size_t buffer_size = 0) {
    Decoded d;
    d.out.assign(buffer_size > dst_size ? buffer_size : dst_size + 8, k_untouched);
    d.written = decompress(d.out.data(), dst_size, stream.data(), stream.size());
    return d;
}

TEST(Decompress, LiteralsAndLengthCodes) {
    struct Case {
        const char* code;  // length code bits after the match flag
        int length;
        int long_byte;  // -1: none
    };
    // In the codes from 7 upwards, apart from the long form, n ones after the first bit stand for
    // 2n + 1, and the first bit adds one: ten ones give 21 or 22. Eleven ones are the limit, so 23
    // and 24 need no closing zero. Code 1110 instead takes a byte and adds it to 24, as in 24 +
    // 106 = 130.
    const Case cases[] = {
        {"00", 2, -1},           {"10", 3, -1},           {"010", 4, -1},          {"110", 5, -1},
        {"0110", 6, -1},         {"01110", 7, -1},        {"11110", 8, -1},        {"0 1111111111 0", 21, -1},
        {"1 1111111111 0", 22, -1}, {"0 11111111111", 23, -1}, {"1 11111111111", 24, -1}, {"1110", 24, 0},
        {"1110", 130, 106},      {"1110", 278, 254},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        HandStream s;
        s.literal('a').literal('b').literal('c');
        s.bits("1").bits(c.code);
        if (c.long_byte >= 0) s.byte(static_cast<std::uint8_t>(c.long_byte));
        // A match of length 2 has no high part, just the low distance byte. Adding this bit there
        // would shift the flags that follow.
        if (c.length != 2) s.bits("1");  // high part 0
        s.byte(3);                       // distance 3
        s.literal('z').end();
        Decoded d = decode(s.bytes(), 400);
        ASSERT_EQ(d.written, static_cast<std::size_t>(3 + c.length + 1));
        // Distance 3 repeats the three literals, and a match longer than 3 reads bytes it has
        // itself just written. Length 5 gives abc, then abcab, then z: nine bytes.
        for (int i = 0; i < 3 + c.length; ++i) EXPECT_EQ(d.out[i], "abc"[i % 3]) << i;
        EXPECT_EQ(d.out[3 + c.length], 'z');
    }
}

TEST(Decompress, DistanceHighParts) {
    struct Case {
        const char* code;
        unsigned high;
    };
    const Case cases[] = {
        {"1", 0},          {"0 000", 1},      {"0 001", 2},      {"0 010 0", 3},    {"0 011 1", 6},
        {"0 100 0 0", 7},  {"0 100 1 1", 10}, {"0 101 1 0", 13}, {"0 101 1 1 0", 14}, {"0 101 1 1 1", 15},
        {"0 110 0 0 0", 16}, {"0 111 1 1 1", 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The high part counts blocks of 256 and the low byte is 7, so high part 10 means 2567.
        const std::size_t distance = c.high * 256 + 7;
        HandStream s;
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < distance; ++i) {
            // Bytes 256 apart differ by one, since i * 7 repeats but i / 256 grows. A high part
            // decoded too small would therefore copy visibly different bytes; one too large would
            // reach before the start and stop.
            auto v = static_cast<std::uint8_t>(i * 7 + i / 256);
            s.literal(v);
            expected.push_back(v);
        }
        s.bits("1 10").bits(c.code).byte(7);  // length 3
        // With exactly as many literals as the distance, the match starts at the very first byte
        // of output.
        for (int i = 0; i < 3; ++i) expected.push_back(expected[i]);
        s.end();
        Decoded d = decode(s.bytes(), expected.size() + 10);
        ASSERT_EQ(d.written, expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), d.out.begin()));
    }
}

TEST(Decompress, EndMarkerStopsWithInputLeft) {
    HandStream s;
    s.literal('a').end().literal('b').literal('c');
    Decoded d = decode(s.bytes(), 16);
    EXPECT_EQ(d.written, 1u);
    EXPECT_EQ(d.out[0], 'a');
    EXPECT_EQ(d.out[1], k_untouched);
}

TEST(Decompress, DistanceBeforeTheStartStops) {
    HandStream s;
    s.literal('a').literal('b').bits("1 00").byte(3).literal('c').end();  // length 2, distance 3
    // Two bytes are out when distance 3 is asked for. Decoding ends there, without copying part of
    // the match or going on to the literal c.
    Decoded d = decode(s.bytes(), 16);
    EXPECT_EQ(d.written, 2u);
    EXPECT_EQ(d.out[2], k_untouched);
}

TEST(Decompress, OutputFullCutsAMatchShort) {
    HandStream s;
    s.literal('a').bits("1 110 1").byte(1).literal('b').end();  // length 5, distance 1
    // The match wants five more bytes but there is room for two, so it is cut after "aaa" and the
    // literal b is not read.
    Decoded d = decode(s.bytes(), 3, 16);
    EXPECT_EQ(d.written, 3u);
    EXPECT_EQ(std::string(d.out.begin(), d.out.begin() + 3), "aaa");
    EXPECT_EQ(d.out[3], k_untouched);
}

TEST(Decompress, LiteralWithOutputFullStops) {
    HandStream s;
    s.literal('a').literal('b').bits("1 00").byte(1).end();
    Decoded d = decode(s.bytes(), 1, 16);
    EXPECT_EQ(d.written, 1u);
    EXPECT_EQ(d.out[0], 'a');
    EXPECT_EQ(d.out[1], k_untouched);
    // With no room at all, even the first literal must not be stored.
    EXPECT_EQ(decode(s.bytes(), 0, 16).out[0], k_untouched);
}

TEST(Decompress, StopsWhenInputRunsOut) {
    // Sixteen literals use up the first word; the seventeenth flag needs a word of two bytes.
    HandStream s;
    for (int i = 0; i < 16; ++i) s.literal(static_cast<std::uint8_t>('a' + i));
    std::vector<std::uint8_t> bytes = s.bytes();
    bytes.push_back('q');  // one byte: not a whole word
    Decoded d = decode(bytes, 64);
    EXPECT_EQ(d.written, 16u);
    EXPECT_EQ(d.out[16], k_untouched);

    // A literal flag with no byte behind it, a match without its distance byte.
    HandStream flag_only;
    flag_only.bits("0");
    EXPECT_EQ(decode(flag_only.bytes(), 8).written, 0u);
    HandStream no_low;
    no_low.literal('a').bits("1 10 1");
    // The match has its length and high part but no low byte, so the a before it is kept and
    // nothing is copied.
    EXPECT_EQ(decode(no_low.bytes(), 8).written, 1u);
    EXPECT_EQ(decode({}, 8).written, 0u);
    EXPECT_EQ(decompress(nullptr, 0, nullptr, 0), 0u);
}

TEST(Decompress, EveryTruncationGivesAPrefix) {
    std::vector<std::uint8_t> data;
    // Values stay between 0 and 15, so the stream mixes literals and matches and the cuts fall in
    // control words, literals and distance bytes alike.
    for (int i = 0; i < 3000; ++i) data.push_back(static_cast<std::uint8_t>((i * i) % 251 / 16));
    std::vector<std::uint8_t> stream = compress(data.data(), data.size());
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        std::vector<std::uint8_t> part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<std::uint8_t> out(data.size(), k_untouched);
        std::size_t written = decompress(out.data(), out.size(), part.data(), part.size());
        ASSERT_LE(written, data.size()) << cut;
        // Whatever a shortened stream yields must agree with the start of the data; how much comes
        // out is left open.
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written), data.begin())) << cut;
    }
}

// ------------------------------------------------------------------ compressor round trip

void expect_round_trip(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> stream = compress(data.data(), data.size());
    // A larger buffer than needed: the end marker, not the buffer, must stop the decoder.
    std::vector<std::uint8_t> out(data.size() + 300, k_untouched);
    // The 300 spare bytes exceed the longest match of 278, so a match decoded beyond the end would
    // have room to show in the count.
    std::size_t written = decompress(out.data(), out.size(), stream.data(), stream.size());
    ASSERT_EQ(written, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[data.size()], k_untouched);
}

TEST(Compress, RoundTripsRandomBuffers) {
    // The fixed seed gives the same buffers on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (std::size_t size : {0u, 1u, 2u, 3u, 17u, 4096u, 70000u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> data(size);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        expect_round_trip(data);
        // Few symbols: many short matches at all distances.
        for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 3);
        expect_round_trip(data);
    }
}

TEST(Compress, RoundTripsStructuredBuffers) {
    std::mt19937 rng(99);
    // Repeats at periods around every distance code boundary and the window's edge.
    for (std::size_t period : {1u, 2u, 63u, 255u, 256u, 257u, 1791u, 3584u, 4096u, 8191u, 8192u, 9000u}) {
        SCOPED_TRACE(period);
        // A random block seldom matches within itself, so matches come mainly from one period
        // back. High part 31 with low byte 255 is distance 8191; periods 8192 and 9000 repeat
        // beyond that reach.
        std::vector<std::uint8_t> block(period);
        for (auto& b : block) b = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> data;
        while (data.size() < 3 * period + 1000) data.insert(data.end(), block.begin(), block.end());
        // Flipping one bit makes a long repeat end early and start again after the changed byte.
        data[data.size() / 2] ^= 1;  // break one long match
        expect_round_trip(data);
    }
    // Runs of every length up to past the longest match.
    std::vector<std::uint8_t> runs;
    // Lengths go 1, 8, 15 up to 596, and neighbouring runs differ in value, so a match of equal
    // bytes must end at the boundary. Runs over 278 need more than one match.
    for (int len = 1; len < 600; len += 7) runs.insert(runs.end(), static_cast<std::size_t>(len), static_cast<std::uint8_t>(len));
    expect_round_trip(runs);

    std::vector<std::uint8_t> zeros(100000, 0);
    expect_round_trip(zeros);
    // About 360 matches of up to 278 bytes cover the buffer, at under three bytes each, which is
    // well inside the limit of 2000. A compressor that stored literals would pass the round trip
    // but fail here.
    EXPECT_LT(compress(zeros.data(), zeros.size()).size(), zeros.size() / 50);

    const PaletteState& s = built();
    expect_round_trip(std::vector<std::uint8_t>(s.lookup.begin(), s.lookup.end()));
}

// ------------------------------------------------------------------ colour table conversion

std::vector<std::uint8_t> colour_table_bytes(const std::vector<RgbQuad>& quads) {
    std::vector<std::uint8_t> bytes;
    // Colour tables store blue first, then green, red and the reserved byte.
    for (const RgbQuad& q : quads) bytes.insert(bytes.end(), {q.blue, q.green, q.red, q.reserved});
    return bytes;
}

// A colours_used of 0 leaves the number of colours to be derived from bit_count.
BitmapInfoHeader header_with(std::uint16_t bit_count, std::uint32_t colours_used) {
    BitmapInfoHeader h;
    h.size = 40;
    h.width = 8;
    h.height = 8;
    h.planes = 1;
    h.bit_count = bit_count;
    h.colours_used = colours_used;
    return h;
}

// Takes red, green, blue as people write them, while RgbQuad is filled in the order blue, green,
// red.
RgbQuad q(int r, int g, int b, int reserved = 0) {
    return RgbQuad{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r),
                   static_cast<std::uint8_t>(reserved)};
}

TEST(ConvertColourTable, SixteenColoursLeaveTheRestBlack) {
    auto s = fresh_built();
    // A marker value in the map makes entries that the conversion skipped stand out.
    s->colour_map.fill(0x55);
    std::vector<RgbQuad> quads = {q(255, 0, 0), q(0, 255, 0), q(0, 0, 255), q(255, 255, 255), q(0, 0, 0),
                                  q(255, 255, 0), q(128, 0, 0), q(128, 128, 128)};
    while (quads.size() < 16) quads.push_back(q(255, 0, 0));
    std::vector<std::uint8_t> table = colour_table_bytes(quads);
    // Four bits with no count given means 16 colours. The other 240 entries must be set to black,
    // 223, not left with old values.
    ASSERT_TRUE(convert_colour_table(*s, header_with(4, 0), table.data(), table.size()));
    const int expected[8] = {2, 80, 134, 212, 223, 56, 5, 217};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s->colour_map[i], expected[i]) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(s->colour_map[i], 2) << i;
    for (int i = 16; i < 256; ++i) EXPECT_EQ(s->colour_map[i], 223) << i;
}

TEST(ConvertColourTable, SpecialColoursCompareAllFourBytes) {
    auto s = fresh_built();
    // Entries 0 and 1 are matched on the exact colour with reserved byte 0. With reserved 1 the
    // same (149, 34, 140) goes through the lookup and gives 185.
    std::vector<std::uint8_t> table = colour_table_bytes(
        {q(149, 34, 140, 0), q(149, 34, 140, 1), q(97, 30, 111, 0), q(97, 30, 111, 255), q(149, 34, 141, 0)});
    ASSERT_TRUE(convert_colour_table(*s, header_with(8, 5), table.data(), table.size()));
    EXPECT_EQ(s->colour_map[0], 0);
    EXPECT_EQ(s->colour_map[1], 185);
    EXPECT_EQ(s->colour_map[2], 1);
    EXPECT_EQ(s->colour_map[3], colour_lookup(*s, 97, 30, 111));
    EXPECT_GE(s->colour_map[3], 2);
    EXPECT_EQ(s->colour_map[4], colour_lookup(*s, 149, 34, 141));
    EXPECT_EQ(s->colour_map[5], 223);
}

TEST(ConvertColourTable, ColourCounts) {
    struct Case {
        std::uint16_t bit_count;
        std::uint32_t colours_used;
        int converted;  // -1: map left unchanged
    };
    // A count of 0 means two to the power of bit_count, so 1 bit gives 2 and 0 bits give 1; a
    // given count wins, even at 24 bits. More than 256 is refused, as with 9 bits or 257 colours.
    // A bit count of 0xFFFF must be refused before it is used as a shift, which would be
    // undefined.
    const Case cases[] = {
        {1, 0, 2}, {0, 0, 1}, {8, 0, 256}, {8, 3, 3}, {24, 7, 7}, {24, 0, -1}, {9, 0, -1},
        {8, 257, -1}, {16, 0, -1}, {4, 0xFFFFFFFFu, -1}, {0xFFFF, 0, -1},
    };
    // The table holds 256 entries, so a refusal comes from the header and not from missing bytes.
    std::vector<std::uint8_t> table = colour_table_bytes(std::vector<RgbQuad>(256, q(0, 255, 0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit_count << " bits, " << c.colours_used << " used");
        auto s = fresh_built();
        s->colour_map.fill(0x55);
        bool done = convert_colour_table(*s, header_with(c.bit_count, c.colours_used), table.data(), table.size());
        EXPECT_EQ(done, c.converted >= 0);
        for (int i = 0; i < 256; ++i) {
            // A refusal leaves the whole map as it was. Otherwise green, 80, fills the converted
            // part and black the rest.
            int want = c.converted < 0 ? 0x55 : i < c.converted ? 80 : 223;
            ASSERT_EQ(s->colour_map[i], want) << i;
        }
    }
}

TEST(ConvertColourTable, ShortTableIsNotReadPastItsEnd) {
    auto s = fresh_built();
    // Four colours promised, two whole entries and three stray bytes present, in an exact-size buffer.
    std::vector<std::uint8_t> bytes(40 + 11);
    write_bitmap_info_header(header_with(8, 4), bytes.data());
    std::vector<std::uint8_t> table = colour_table_bytes({q(255, 0, 0), q(0, 0, 255)});
    std::copy(table.begin(), table.end(), bytes.begin() + 40);
    // The stray bytes are the blue, green and red of a third colour without its reserved byte.
    // Read as a colour they would give white, 212, instead of the expected 223.
    bytes[48] = bytes[49] = bytes[50] = 255;
    // An allocation of exactly 51 bytes lets a memory checker catch a read past the end, which
    // spare capacity in a vector could hide.
    auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    ASSERT_TRUE(convert_colour_table(*s, exact.get(), bytes.size()));
    EXPECT_EQ(s->colour_map[0], 2);
    EXPECT_EQ(s->colour_map[1], 134);
    for (int i = 2; i < 256; ++i) EXPECT_EQ(s->colour_map[i], 223) << i;

    // Too short for the header itself: nothing happens.
    s->colour_map.fill(0x55);
    EXPECT_FALSE(convert_colour_table(*s, exact.get(), 39));
    EXPECT_EQ(s->colour_map[0], 0x55);
    EXPECT_FALSE(convert_colour_table(*s, nullptr, 0));
    // No table bytes at all: every colour is missing.
    ASSERT_TRUE(convert_colour_table(*s, header_with(1, 0), nullptr, 0));
    // Missing colours count as black, so a valid header with no table still succeeds.
    EXPECT_EQ(s->colour_map[0], 223);
}

TEST(ConvertColourTable, OneBitImageFromBytes) {
    auto s = fresh_built();
    std::vector<std::uint8_t> bytes(40);
    write_bitmap_info_header(header_with(1, 0), bytes.data());
    // The table follows the 40 header bytes directly. One bit means two colours, so the red in
    // third place must not become index 2.
    std::vector<std::uint8_t> table = colour_table_bytes({q(0, 0, 0), q(255, 255, 255), q(255, 0, 0)});
    bytes.insert(bytes.end(), table.begin(), table.end());
    ASSERT_TRUE(convert_colour_table(*s, bytes.data(), bytes.size()));
    EXPECT_EQ(s->colour_map[0], 223);
    EXPECT_EQ(s->colour_map[1], 212);
    EXPECT_EQ(s->colour_map[2], 223);  // the third entry is past the two colours
}

}  // namespace
}  // namespace velmo
