#include "runtime/palette_codec.hpp"

namespace velmo {

namespace {

// ---------------------------------------------------------------- decoding

struct StreamReader {
    const std::uint8_t* src;
    std::size_t size;
    std::size_t pos = 0;
    std::uint16_t bits = 0;  // remaining control bits, topped by a marker bit

    // Each returns false when the input has run out.
    bool bit(unsigned& out) {
        unsigned candidate = bits & 1u;
        bits = static_cast<std::uint16_t>(bits >> 1);
        if (bits != 0) {
            out = candidate;
            return true;
        }
        if (size - pos < 2) return false;
        unsigned word = static_cast<unsigned>(src[pos]) | (static_cast<unsigned>(src[pos + 1]) << 8);
        pos += 2;
        bits = static_cast<std::uint16_t>((word >> 1) | 0x8000u);
        out = word & 1u;
        return true;
    }

    bool bits_value(int count, unsigned& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            unsigned b;
            if (!bit(b)) return false;
            out = (out << 1) | b;
        }
        return true;
    }

    bool byte(unsigned& out) {
        if (pos >= size) return false;
        out = src[pos++];
        return true;
    }
};

// Length code 2..25 (see the encoder's put_length_code for the shape).
bool read_length_code(StreamReader& in, unsigned& n) {
    unsigned c;
    if (!in.bit(c)) return false;
    n = c;
    for (;;) {
        n += 2;
        unsigned b;
        if (!in.bit(b)) return false;
        if (b == 0) return true;
        if (n >= 22) {
            n += 2;
            return true;
        }
    }
}

// High part 0..31 of a distance.
bool read_distance_high(StreamReader& in, unsigned& h) {
    unsigned b;
    if (!in.bit(b)) return false;
    if (b == 1) {
        h = 0;
        return true;
    }
    unsigned x;
    if (!in.bits_value(3, x)) return false;
    if (x <= 1) {
        h = x + 1;
        return true;
    }
    if (!in.bit(b)) return false;
    unsigned y = 2 * x + b - 1;
    if (y <= 6) {
        h = y;
        return true;
    }
    if (!in.bit(b)) return false;
    unsigned z = 2 * y + b - 7;
    if (z <= 13) {
        h = z;
        return true;
    }
    if (!in.bit(b)) return false;
    h = 2 * z + b - 14;
    return true;
}

// ---------------------------------------------------------------- encoding

struct StreamWriter {
    std::vector<std::uint8_t>& out;
    std::size_t word_pos = 0;
    int used = 16;  // bits used of the current control word; 16 = none open

    // A control word takes its place in the stream where the decoder will fetch it: when the
    // first of its bits is needed, after every byte written before that.
    void bit(unsigned b) {
        if (used == 16) {
            word_pos = out.size();
            out.push_back(0);
            out.push_back(0);
            used = 0;
        }
        if (b) out[word_pos + static_cast<std::size_t>(used / 8)] |= static_cast<std::uint8_t>(1u << (used % 8));
        ++used;
    }

    void bits_value(int count, unsigned v) {
        for (int i = count - 1; i >= 0; --i) bit((v >> i) & 1u);
    }

    void byte(unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
};

// A length code n is its lowest bit, then one 1 bit for every step of 2 from 2 + (n & 1),
// closed by a 0 bit, except that the step from 22/23 to 24/25 needs no closing bit.
void put_length_code(StreamWriter& w, unsigned n) {
    unsigned v = 2 + (n & 1u);
    w.bit(n & 1u);
    for (;;) {
        if (v == n) {
            w.bit(0);
            return;
        }
        w.bit(1);
        if (v >= 22) return;
        v += 2;
    }
}

unsigned length_code_bits(unsigned n) {
    unsigned v = 2 + (n & 1u);
    unsigned count = 1;
    for (;;) {
        ++count;
        if (v == n || v >= 22) return count;
        v += 2;
    }
}

void put_distance_high(StreamWriter& w, unsigned h) {
    if (h == 0) {
        w.bit(1);
        return;
    }
    w.bit(0);
    if (h <= 2) {
        w.bits_value(3, h - 1);
        return;
    }
    if (h <= 6) {  // y = 2x + b - 1
        w.bits_value(3, (h + 1) >> 1);
        w.bit((h + 1) & 1u);
        return;
    }
    unsigned z = h, b3 = 0;
    bool four_steps = h >= 14;
    if (four_steps) {  // h = 2z + b - 14
        z = (h + 14) >> 1;
        b3 = (h + 14) & 1u;
    }
    unsigned y = (z + 7) >> 1, b2 = (z + 7) & 1u;  // z = 2y + b - 7
    w.bits_value(3, (y + 1) >> 1);
    w.bit((y + 1) & 1u);
    w.bit(b2);
    if (four_steps) w.bit(b3);
}

unsigned distance_high_bits(unsigned h) {
    if (h == 0) return 1;
    if (h <= 2) return 4;
    if (h <= 6) return 5;
    if (h <= 13) return 6;
    return 7;
}

constexpr unsigned k_end_code = 7;
constexpr unsigned k_end_byte = 255;
constexpr unsigned k_long_base = 24;           // code 7 + byte L gives length L + 24
constexpr unsigned k_literal_bits = 1 + 8;

// Whole cost in bits of a match of `length` at `distance`.
unsigned match_bits(unsigned length, unsigned distance) {
    unsigned bits = 1 + 8;  // flag + low distance byte
    if (length <= 6)
        bits += length_code_bits(length);
    else if (length <= 24)
        bits += length_code_bits(length + 1);
    else
        bits += length_code_bits(k_end_code) + 8;
    if (length != 2) bits += distance_high_bits(distance >> 8);
    return bits;
}

void put_match(StreamWriter& w, unsigned length, unsigned distance) {
    w.bit(1);
    if (length <= 6) {
        put_length_code(w, length);
    } else if (length <= 24) {
        put_length_code(w, length + 1);
    } else {
        put_length_code(w, k_end_code);
        w.byte(length - k_long_base);
    }
    if (length != 2) put_distance_high(w, distance >> 8);
    w.byte(distance & 255u);
}

// One step of the staircase of matches found at a position: lengths above the previous step's
// up to `length` are reachable at `distance` (the nearest such).
struct MatchStep {
    std::uint16_t length;
    std::uint16_t distance;
};

constexpr int k_chain_limit = 1024;

}  // namespace

std::size_t decompress(std::uint8_t* dst, std::size_t dst_size, const std::uint8_t* src, std::size_t src_size) {
    if (src == nullptr) src_size = 0;
    if (dst == nullptr) dst_size = 0;
    StreamReader in{src, src_size};
    std::size_t j = 0;
    for (;;) {
        unsigned flag;
        if (!in.bit(flag)) break;
        if (flag == 0) {
            unsigned literal;
            if (j >= dst_size || !in.byte(literal)) break;
            dst[j++] = static_cast<std::uint8_t>(literal);
            continue;
        }
        unsigned n;
        if (!read_length_code(in, n)) break;
        if (n == k_end_code) {
            unsigned l;
            if (!in.byte(l) || l == k_end_byte) break;
            n = l + 25;
        }
        if (n > 7) n -= 1;
        unsigned high = 0;
        if (n != 2 && !read_distance_high(in, high)) break;
        unsigned low;
        if (!in.byte(low)) break;
        std::size_t distance = static_cast<std::size_t>(high) * 256 + low;
        if (distance > j) break;
        std::size_t from = j - distance;
        for (unsigned k = 0; k < n && j < dst_size; ++k) dst[j++] = dst[from++];
    }
    return j;
}

std::vector<std::uint8_t> compress(const std::uint8_t* src, std::size_t size) {
    if (src == nullptr) size = 0;

    // Matches: hash chains on two-byte keys, nearest first, recording each gain in length.
    std::vector<std::uint32_t> step_start(size + 1, 0);
    std::vector<MatchStep> steps;
    {
        std::vector<std::int32_t> head(65536, -1);
        std::vector<std::int32_t> prev(size, -1);
        for (std::size_t i = 0; i < size; ++i) {
            step_start[i] = static_cast<std::uint32_t>(steps.size());
            if (i + 1 >= size) continue;
            unsigned key = src[i] | (static_cast<unsigned>(src[i + 1]) << 8);
            std::size_t limit = size - i < k_lookup_max_match ? size - i : k_lookup_max_match;
            std::size_t best = 1;
            int chain = 0;
            for (std::int32_t p = head[key]; p >= 0 && chain < k_chain_limit; p = prev[p], ++chain) {
                std::size_t distance = i - static_cast<std::size_t>(p);
                if (distance > k_lookup_max_distance) break;
                if (src[p + best] != src[i + best]) continue;  // cannot beat the best so far
                std::size_t len = 0;
                while (len < limit && src[p + len] == src[i + len]) ++len;
                if (len > best) {
                    if (len == 2 && distance > 255) continue;  // a length-2 match has no high part
                    steps.push_back({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(distance)});
                    best = len;
                    if (best == limit) break;
                }
            }
            prev[i] = head[key];
            head[key] = static_cast<std::int32_t>(i);
        }
        step_start[size] = static_cast<std::uint32_t>(steps.size());
    }

    // Fixed code lengths make the cheapest parse exact: cost[i] is the fewest bits from i on.
    std::vector<std::uint32_t> cost(size + 1, 0);
    std::vector<std::uint16_t> take_length(size, 1);
    std::vector<std::uint16_t> take_distance(size, 0);
    for (std::size_t i = size; i-- > 0;) {
        std::uint32_t best = k_literal_bits + cost[i + 1];
        unsigned covered = 1;
        for (std::uint32_t s = step_start[i]; s < step_start[i + 1]; ++s) {
            const MatchStep& m = steps[s];
            for (unsigned len = covered + 1; len <= m.length; ++len) {
                if (len == 2 && m.distance > 255) continue;
                std::uint32_t c = match_bits(len, m.distance) + cost[i + len];
                if (c < best) {
                    best = c;
                    take_length[i] = static_cast<std::uint16_t>(len);
                    take_distance[i] = m.distance;
                }
            }
            covered = m.length;
        }
        cost[i] = best;
    }

    std::vector<std::uint8_t> out;
    out.reserve(size / 4 + 16);
    StreamWriter w{out};
    for (std::size_t i = 0; i < size;) {
        if (take_length[i] == 1) {
            w.bit(0);
            w.byte(src[i]);
            ++i;
        } else {
            put_match(w, take_length[i], take_distance[i]);
            i += take_length[i];
        }
    }
    w.bit(1);
    put_length_code(w, k_end_code);
    w.byte(k_end_byte);
    return out;
}

}  // namespace velmo
