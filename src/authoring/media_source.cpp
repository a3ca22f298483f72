#include "authoring/media_source.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "authoring/media_png.hpp"
#include "graphics/image_codec.hpp"
#include "loader/container.hpp"
#include "runtime/checked_size.hpp"
#include "values/decimal_chars.hpp"

namespace velmo {
namespace {

// A picture is 32 x 32, which is where the literal 1024 used for picture pixel counts comes from.
// Map squares are drawn at the same size in extract_media.
constexpr int kPictureSide = 32;
constexpr int kMaxSide = int(kBudgetSide);
constexpr int64_t kMaxPixels = kBudgetPixels;
// These limits apply both to the source options and to records read back, so a sprite accepted by
// the Builder is not refused later for its phases or directions. At most 2048 * 1024 = 2097152
// frames pass here, before the tighter check by sprite_pixels.
constexpr int32_t kMaxPhases = 2048, kMaxDirections = 1024;

// ---- records ----

void put_codec(std::vector<uint8_t>& o, const std::vector<uint8_t>& bottom_up, int width) {
  // An image is stored as a 32-bit byte count followed by that many encoded bytes. The count is
  // what lets decode_blob step from one sprite frame to the next, since encoded frames differ in
  // length.
  std::vector<uint8_t> c = image_encode(bottom_up.data(), bottom_up.size(), width);
  append_u32(o, uint32_t(c.size()));
  o.insert(o.end(), c.begin(), c.end());
}

// The initial values are what a sprite gets for settings its source leaves out. Width and height
// are overwritten in Builder::sprite by the given or derived frame size. The images are ordered
// with the phase running fastest: frame k is direction k / phases, phase k % phases.
struct SpriteData {
  int32_t phases = 1, directions = 1, still = 1;
  int width = 32, height = 32;
  int32_t time = 55, level = 1000;
  double steps = 8.0;
  std::vector<std::vector<uint8_t>> images;  // bottom-up, width x height each
};

// Writes a 32-byte header and then the frames. The offsets are phases 0, directions 4, still 8,
// width 12, height 14, time 16, level 20 and steps 24; parse_sprite reads the same offsets, so the
// two must change together. Width and height have 16 bits each, which is why the size option stops
// at 65535.
std::vector<uint8_t> sprite_record(const SpriteData& s) {
  std::vector<uint8_t> r;
  append_u32(r, uint32_t(s.phases));
  append_u32(r, uint32_t(s.directions));
  append_u32(r, uint32_t(s.still));
  append_u16(r, uint32_t(s.width));
  append_u16(r, uint32_t(s.height));
  append_u32(r, uint32_t(s.time));
  append_u32(r, uint32_t(s.level));
  uint64_t bits;
  // The double is copied as raw bits and written low half first, so the value is stored exactly
  // and not rounded through text.
  std::memcpy(&bits, &s.steps, 8);
  append_u32(r, uint32_t(bits));
  append_u32(r, uint32_t(bits >> 32));
  for (const auto& px : s.images) put_codec(r, px, s.width);
  return r;
}

// Reading records back: every read bounded by the record.
bool decode_blob(const std::vector<uint8_t>& rec, size_t at, size_t n, int width, std::vector<uint8_t>& px,
                 size_t* next = nullptr) {
  // The length field must fit before it is read, and then the encoded bytes must fit in what
  // remains. Subtracting from the record size, after the first test has passed, keeps the second
  // test from wrapping for a huge length.
  if (rec.size() < at + 4) return false;
  const uint32_t len = read_u32(rec.data() + at);
  if (rec.size() - at - 4 < len) return false;
  // The buffer gets its full size of n zeros before decoding, so callers can index n pixels
  // whenever this returns true.
  px.assign(n, 0);
  image_decode(rec.data() + at + 4, len, px.data(), n, width);
  if (next) *next = at + 4 + len;
  return true;
}

bool parse_background(const std::vector<uint8_t>& rec, int& w, int& h, std::vector<uint8_t>& px) {
  // The minimum of 12 bytes is two 32-bit dimensions plus the length field of the image that
  // starts at offset 8. The outputs w and h stay unset when this or the next check fails, so
  // callers must not use them after false.
  if (rec.size() < 12) return false;
  const int32_t rw = read_i32(rec.data()), rh = read_i32(rec.data() + 4);
  if (rw < 1 || rh < 1 || image_pixels(rw, rh) < 0) return false;
  w = rw;
  h = rh;
  return decode_blob(rec, 8, size_t(w) * size_t(h), w, px);
}

bool parse_sprite(const std::vector<uint8_t>& rec, SpriteData& s) {
  if (rec.size() < 32) return false;
  const uint8_t* p = rec.data();
  s.phases = read_i32(p);
  s.directions = read_i32(p + 4);
  s.still = read_i32(p + 8);
  s.width = read_u16(p + 12);
  s.height = read_u16(p + 14);
  s.time = read_i32(p + 16);
  s.level = read_i32(p + 20);
  s.steps = read_f64(p + 24);
  // The counts and the frame size are checked before the loop below allocates anything, so a
  // damaged header cannot ask for an unbounded number of frames.
  if (s.phases < 1 || s.directions < 1 || s.phases > kMaxPhases || s.directions > kMaxDirections || s.width < 1 ||
      s.height < 1 || sprite_pixels(s.phases, s.directions, s.width, s.height) < 0)
    return false;
  // Frames follow the header back to back; decode_blob moves the offset past each one. If a frame
  // fails, s already holds the header and the earlier frames, so a caller has to discard it.
  size_t at = 32;
  const size_t n = size_t(s.width) * size_t(s.height);
  for (int64_t k = 0; k < int64_t(s.phases) * s.directions; ++k) {
    std::vector<uint8_t> px;
    if (!decode_blob(rec, at, n, s.width, px, &at)) return false;
    s.images.push_back(std::move(px));
  }
  return true;
}

// In a square, first is the picture index and second the square's value. The index is signed
// because the source may give any number, including one that matches no picture.
struct MapData {
  int32_t width = 0, height = 0;
  std::vector<std::pair<int32_t, uint32_t>> squares;  // row 0 = lowest
};

bool parse_map(const std::vector<uint8_t>& rec, MapData& m) {
  if (rec.size() < 8) return false;
  m.width = read_i32(rec.data());
  m.height = read_i32(rec.data() + 4);
  const int64_t squares = size_product(m.width, m.height, kBudgetSquares);
  // A square takes 8 bytes and the record must have exactly the length its size implies: a 3 x 2
  // map has 8 + 6 * 8 = 56 bytes. This is what allows the loop to read whole squares without
  // further checks. Both callers still test that width and height are at least 1.
  if (squares < 0 || uint64_t(squares) * 8 != rec.size() - 8) return false;
  for (size_t at = 8; at < rec.size(); at += 8) m.squares.push_back({read_i32(rec.data() + at), read_u32(rec.data() + at + 4)});
  return true;
}

std::vector<uint8_t> map_record(const MapData& m) {
  std::vector<uint8_t> r;
  append_u32(r, uint32_t(m.width));
  append_u32(r, uint32_t(m.height));
  for (auto [p, v] : m.squares) {
    append_u32(r, uint32_t(p));
    append_u32(r, v);
  }
  return r;
}

std::string number_text(double d) {
  return shortest_decimal(d);
}

// ---- building ----

struct Builder {
  // The Builder borrows everything by reference and lives for one build_media_section call. Its
  // methods return false once error is set, and callers pass that straight up.
  const std::string& file;
  const std::string& dir;
  ProgramImage& img;
  MediaNames& names;
  SourceError& error;

  bool fail(int line, const std::string& msg) {
    error = {file, line, msg};
    return false;
  }

  // The parser puts what follows a name on its own line and what stands on lines below it into the
  // same children list. The line number tells them apart: equal to the entry's line means an
  // argument, otherwise an option.
  static std::vector<const Node*> args(const Node& n) {
    std::vector<const Node*> out;
    for (const Node& c : n.children)
      if (c.line == n.line) out.push_back(&c);
    return out;
  }
  static std::vector<const Node*> options(const Node& n) {
    std::vector<const Node*> out;
    for (const Node& c : n.children)
      if (c.line != n.line) out.push_back(&c);
    return out;
  }

  bool integer(const Node& n, int64_t lo, int64_t hi, int64_t& v) {
    const std::string& s = n.head.value;
    double d = 0;
    // Numbers go through double, which is exact for the ranges used here since they need at most
    // 32 bits. A NaN fails the comparison with its own truncation.
    if (n.head.kind != Token::number || !read_decimal(s, d) || d != std::trunc(d))
      return fail(n.line, "'" + s + "' is not a whole number");
    // The range test has to come before the cast below, because converting an out-of-range double
    // to an integer is undefined. An infinity is stopped here too.
    if (d < double(lo) || d > double(hi))
      return fail(n.line, s + " lies outside " + std::to_string(lo) + " .. " + std::to_string(hi));
    v = int64_t(d);
    return true;
  }
  bool real(const Node& n, double& v) {
    const std::string& s = n.head.value;
    if (n.head.kind != Token::number || !read_decimal(s, v))
      return fail(n.line, "'" + s + "' is not a number");
    return true;
  }
  // An option line "NAME N ..." with exactly `count` numbers.
  bool option_integers(const Node& o, size_t count, int64_t lo, int64_t hi, int64_t* out) {
    // An option's numbers are its children, so a missing or surplus number is reported before
    // anything is written to out. The array must have room for count values.
    if (o.children.size() != count) return fail(o.line, o.head.value + " needs " + std::to_string(count) + " number(s)");
    for (size_t k = 0; k < count; ++k)
      if (!integer(o.children[k], lo, hi, out[k])) return false;
    return true;
  }

  bool png_file(const Node& at, const std::string& rel, IndexedImage& out) {
    // A path starting with a slash is taken as it is; others are joined to dir. With dir "game"
    // and the name "a.png" the file read is "game/a.png".
    const std::string path = rel.starts_with("/") || dir.empty() ? rel : dir + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(at.line, "cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string err = decode_png(bytes, out);
    if (!err.empty()) return fail(at.line, path + ": " + err);
    return true;
  }
  static std::string file_name(const Node& n) { return n.head.literal.variants.empty() ? "" : n.head.literal.variants[0].second; }

  // The index passed in is the length of the kind's list before the entry is added, so it equals
  // the position the record will get. That holds as long as each builder method appends exactly
  // one record on success. The name is registered before the rest of the entry is checked.
  bool entry_name(const Node& n, MediaKind kind, int32_t index) {
    if (n.head.kind != Token::name) return fail(n.line, "a media entry starts with its name");
    auto& table = names.names[int(kind)];
    if (!table.emplace(n.head.value, index).second) return fail(n.line, "'" + n.head.value + "' is named twice");
    return true;
  }

  // "fill N" as the entry's own arguments: N is a palette index.
  bool fill_value(const std::vector<const Node*>& a, size_t at, int64_t& v) {
    if (a.size() <= at + 1 || a[at]->head.value != "fill") return false;
    return integer(*a[at + 1], 0, 255, v);
  }

  bool picture(const Node& n) {
    if (!entry_name(n, MediaKind::picture, int32_t(img.pictures.size()))) return false;
    const auto a = args(n);
    std::vector<uint8_t> px;
    if (a.size() == 1 && a[0]->head.kind == Token::text) {
      IndexedImage png;
      if (!png_file(n, file_name(*a[0]), png)) return false;
      // The size is checked before flipping, so the record holds exactly the 1024 pixels that
      // readers of picture records expect.
      if (png.width != kPictureSide || png.height != kPictureSide)
        return fail(n.line, "a picture is 32 x 32 pixels, not " + std::to_string(png.width) + " x " + std::to_string(png.height));
      px = flip_rows(png.pixels.data(), png.width, png.height);
    } else if (a.size() == 2 && a[0]->head.value == "fill") {
      int64_t v;
      if (!integer(*a[1], 0, 255, v)) return false;
      px.assign(1024, uint8_t(v));
    } else {
      return fail(n.line, "a picture is NAME \"file.png\" or NAME fill INDEX");
    }
    std::vector<uint8_t> rec;
    put_codec(rec, px, kPictureSide);
    img.pictures.push_back(std::move(rec));
    return true;
  }

  bool background(const Node& n) {
    if (!entry_name(n, MediaKind::background, int32_t(img.backgrounds.size()))) return false;
    const auto a = args(n);
    int w, h;
    std::vector<uint8_t> px;
    if (a.size() == 1 && a[0]->head.kind == Token::text) {
      IndexedImage png;
      if (!png_file(n, file_name(*a[0]), png)) return false;
      w = png.width;
      h = png.height;
      px = flip_rows(png.pixels.data(), w, h);
    } else if (a.size() == 4 && a[0]->head.value == "fill") {
      int64_t v, sw, sh;
      if (!integer(*a[1], 0, 255, v) || !integer(*a[2], 1, kMaxSide, sw) || !integer(*a[3], 1, kMaxSide, sh)) return false;
      // The product is formed in 64 bits, and both sides are already limited to kMaxSide, so it
      // cannot overflow before the comparison.
      if (sw * sh > kMaxPixels) return fail(n.line, "the background has too many pixels");
      w = int(sw);
      h = int(sh);
      px.assign(size_t(w) * size_t(h), uint8_t(v));
    } else {
      return fail(n.line, "a background is NAME \"file.png\" or NAME fill INDEX WIDTH HEIGHT");
    }
    std::vector<uint8_t> rec;
    // The size goes in front of the image because the encoded data needs the width and the pixel
    // count for decoding; parse_background reads them from offsets 0 and 4.
    append_u32(rec, uint32_t(w));
    append_u32(rec, uint32_t(h));
    put_codec(rec, px, w);
    img.backgrounds.push_back(std::move(rec));
    return true;
  }

  // A picture named or numbered; numbers are kept as written (any index).
  bool picture_ref(const Node& n, int32_t& index) {
    if (n.head.kind == Token::name) {
      // The lookup sees just the pictures built so far. A name from a picture section that is
      // built later would be reported as unknown.
      auto it = names.of(MediaKind::picture).find(n.head.value);
      if (it == names.of(MediaKind::picture).end()) return fail(n.line, "no picture is named '" + n.head.value + "'");
      index = it->second;
      return true;
    }
    int64_t v;
    if (!integer(n, INT32_MIN, INT32_MAX, v)) return false;
    index = int32_t(v);
    return true;
  }
  bool square_value(const Node& n, uint32_t& value) {
    int64_t v;
    if (!integer(n, 0, UINT32_MAX, v)) return false;
    value = uint32_t(v);
    return true;
  }
  // "PICTURE" or "PICTURE:VALUE" inside a squares row.
  bool square_token(int line, const std::string& word, std::pair<int32_t, uint32_t>& sq) {
    // A temporary node lets the word pass through the same checks as parsed source. "12:7" gives
    // picture 12 with value 7, "-1" gives index -1 with value 0, and "grass:7" looks up the
    // picture named grass. A leading digit or minus sign decides that the first part is a number.
    Node n;
    n.line = line;
    const size_t colon = word.find(':');
    n.head.value = word.substr(0, colon);
    n.head.kind = !n.head.value.empty() && (std::isdigit(uint8_t(n.head.value[0])) || n.head.value[0] == '-')
                      ? Token::number
                      : Token::name;
    if (!picture_ref(n, sq.first)) return false;
    sq.second = 0;
    if (colon == std::string::npos) return true;
    n.head.value = word.substr(colon + 1);
    n.head.kind = Token::number;
    return square_value(n, sq.second);
  }

  bool map(const Node& n) {
    if (!entry_name(n, MediaKind::map, int32_t(img.maps.size()))) return false;
    if (!args(n).empty()) return fail(n.line, "a map's size, legend and rows go on lines below its name");
    MapData m;
    // The -1 means that no size was given. It cannot clash with a real size, since the option
    // accepts values from 1 upward.
    int64_t size[2] = {-1, -1};
    // Used for the squares of a map that has a size but no rows or squares block.
    std::pair<int32_t, uint32_t> fill{0, 0};
    std::map<std::string, std::pair<int32_t, uint32_t>> legend;
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> rows;  // top first
    const Node* rows_node = nullptr;
    for (const Node* o : options(n)) {
      const std::string& h = o->head.value;
      if (h == "size") {
        if (!option_integers(*o, 2, 1, INT32_MAX, size)) return false;
      } else if (h == "fill") {
        if (o->children.empty() || o->children.size() > 2) return fail(o->line, "fill PICTURE [VALUE]");
        if (!picture_ref(o->children[0], fill.first)) return false;
        if (o->children.size() == 2 && !square_value(o->children[1], fill.second)) return false;
      } else if (h == "legend") {
        for (const Node& k : o->children) {
          // The key is compared as one byte, so a character that takes several bytes in UTF-8 is
          // refused. The rows loop depends on this, as it looks up one char at a time.
          if (k.head.kind != Token::text || file_name(k).size() != 1 || k.children.empty() || k.children.size() > 2)
            return fail(k.line, "a legend line is \"C\" PICTURE [VALUE] with one character C");
          std::pair<int32_t, uint32_t> sq{0, 0};
          if (!picture_ref(k.children[0], sq.first)) return false;
          if (k.children.size() == 2 && !square_value(k.children[1], sq.second)) return false;
          if (!legend.emplace(file_name(k), sq).second) return fail(k.line, "the character is in the legend twice");
        }
      } else if (h == "rows" || h == "squares") {
        // Options are handled in source order and row characters are looked up at once, so the
        // legend lines must stand above the rows that use them.
        if (rows_node) return fail(o->line, "a map has one rows or squares block");
        rows_node = o;
        for (const Node& r : o->children) {
          if (r.head.kind != Token::text || !r.children.empty()) return fail(r.line, "a row is a text in quotes");
          std::vector<std::pair<int32_t, uint32_t>> row;
          const std::string text = file_name(r);
          if (h == "rows") {
            for (char c : text) {
              auto it = legend.find(std::string(1, c));
              if (it == legend.end()) return fail(r.line, std::string("'") + c + "' is not in the map's legend");
              row.push_back(it->second);
            }
          } else {
            size_t at = 0;
            // Words are separated by one or more spaces. For "3:5  -1" the first pass takes "3:5",
            // the second skips both spaces and takes "-1". Trailing spaces leave end equal to at,
            // which adds no square and ends the loop.
            while (at < text.size()) {
              while (at < text.size() && text[at] == ' ') ++at;
              size_t end = text.find(' ', at);
              if (end == std::string::npos) end = text.size();
              if (end > at) {
                std::pair<int32_t, uint32_t> sq;
                if (!square_token(r.line, text.substr(at, end - at), sq)) return false;
                row.push_back(sq);
              }
              at = end;
            }
          }
          // Rows are compared with the first one, so the width can later be taken from rows[0]
          // alone.
          if (!rows.empty() && row.size() != rows[0].size()) return fail(r.line, "the map's rows differ in length");
          if (row.empty()) return fail(r.line, "an empty row");
          rows.push_back(std::move(row));
        }
      } else {
        return fail(o->line, "unknown map setting '" + h + "' (size, fill, legend, rows, squares)");
      }
    }
    if (rows_node) {
      if (rows.empty()) return fail(rows_node->line, "the map's " + rows_node->head.value + " block has no rows");
      const int64_t w = int64_t(rows[0].size()), h = int64_t(rows.size());
      // A size next to rows is a cross-check and not a crop: "size 4 2" with two rows of three
      // squares is an error.
      if (size[0] >= 0 && (size[0] != w || size[1] != h))
        return fail(rows_node->line, "the rows make a map of " + std::to_string(w) + " x " + std::to_string(h));
      if (size_product(w, h, kBudgetSquares) < 0)
        return fail(rows_node->line, "the map has more than " + std::to_string(kBudgetSquares) + " squares");
      m.width = int32_t(w);
      m.height = int32_t(h);
      // The source lists the top row first while records start with the lowest, so the rows are
      // appended from last to first. The order within a row stays left to right.
      for (size_t y = rows.size(); y-- > 0;)
        for (const auto& sq : rows[y]) m.squares.push_back(sq);
    } else {
      if (size[0] < 0) return fail(n.line, "a map needs rows, squares or a size");
      if (size_product(size[0], size[1], kBudgetSquares) < 0)
        return fail(n.line, "the map has more than " + std::to_string(kBudgetSquares) + " squares");
      m.width = int32_t(size[0]);
      m.height = int32_t(size[1]);
      m.squares.assign(size_t(size[0] * size[1]), fill);
    }
    img.maps.push_back(map_record(m));
    return true;
  }

  bool sprite(const Node& n) {
    if (!entry_name(n, MediaKind::sprite, int32_t(img.sprites.size()))) return false;
    const auto a = args(n);
    SpriteData s;
    // Again -1 stands for a setting that was not given. The options may come in any order, because
    // anything that depends on several of them is worked out after the loop.
    int64_t size[2] = {-1, -1}, columns = -1, v[1];
    int64_t fill = -1;
    for (const Node* o : options(n)) {
      const std::string& h = o->head.value;
      if (h == "phases") {
        if (!option_integers(*o, 1, 1, kMaxPhases, v)) return false;
        s.phases = int32_t(v[0]);
      } else if (h == "directions") {
        if (!option_integers(*o, 1, 1, kMaxDirections, v)) return false;
        s.directions = int32_t(v[0]);
      } else if (h == "still") {
        if (!option_integers(*o, 1, INT32_MIN, INT32_MAX, v)) return false;
        s.still = int32_t(v[0]);
      } else if (h == "time") {
        if (!option_integers(*o, 1, INT32_MIN, INT32_MAX, v)) return false;
        s.time = int32_t(v[0]);
      } else if (h == "level") {
        if (!option_integers(*o, 1, INT32_MIN, INT32_MAX, v)) return false;
        s.level = int32_t(v[0]);
      } else if (h == "steps") {
        if (o->children.size() != 1 || !real(o->children[0], s.steps)) return fail(o->line, "steps needs one number");
      } else if (h == "size") {
        if (!option_integers(*o, 2, 1, 65535, size)) return false;
      } else if (h == "columns") {
        if (!option_integers(*o, 1, 1, INT32_MAX, v)) return false;
        columns = v[0];
      } else if (h == "fill") {
        if (!option_integers(*o, 1, 0, 255, v)) return false;
        fill = v[0];
      } else {
        return fail(o->line, "unknown sprite setting '" + h + "' (phases, directions, still, time, level, steps, size, columns, fill)");
      }
    }
    const int64_t count = int64_t(s.phases) * s.directions;
    // By default a sheet row holds one direction with its phases side by side. The row count is
    // rounded up: 5 phases and 2 directions in 4 columns give (10 + 3) / 4 = 3 rows, the last one
    // with two unused cells.
    if (columns < 0) columns = s.phases;
    const int64_t sheet_rows = (count + columns - 1) / columns;
    IndexedImage sheet;
    if (a.size() == 1 && a[0]->head.kind == Token::text) {
      if (fill >= 0) return fail(n.line, "a sprite has a sheet or a fill, not both");
      if (!png_file(n, file_name(*a[0]), sheet)) return false;
      if (size[0] < 0) {
        // Without a frame size the sheet must divide evenly. A 128 x 64 sheet with 4 phases and 2
        // directions gives frames of 128 / 4 = 32 by 64 / 2 = 32. A sheet with fewer pixels than
        // columns leaves a remainder and is refused, so the derived frame is not zero wide.
        if (sheet.width % columns || sheet.height % sheet_rows)
          return fail(n.line, "the sheet of " + std::to_string(sheet.width) + " x " + std::to_string(sheet.height) +
                                  " does not split into " + std::to_string(columns) + " x " + std::to_string(sheet_rows) +
                                  " frames; give the frame size");
        size[0] = sheet.width / columns;
        size[1] = sheet.height / sheet_rows;
      }
      // With a given size the sheet may be larger than its frames; the frames are taken from the
      // top left and the rest is not read. This test is what keeps the copies below inside the
      // sheet.
      if (size[0] * columns > sheet.width || size[1] * sheet_rows > sheet.height)
        return fail(n.line, "the sheet is too small for its frames");
    } else if (a.empty()) {
      if (fill < 0 || size[0] < 0) return fail(n.line, "a sprite without a sheet needs size and fill");
    } else {
      return fail(n.line, "a sprite is NAME \"sheet.png\" with its settings below");
    }
    if (size[0] * size[1] > kMaxPixels) return fail(n.line, "the sprite's frames have too many pixels");
    if (sprite_pixels(s.phases, s.directions, size[0], size[1]) < 0)
      return fail(n.line, "the sprite has more than " + std::to_string(kBudgetFrames) + " images or " +
                              std::to_string(kBudgetPixels) + " pixels in all");
    s.width = int(size[0]);
    s.height = int(size[1]);
    const size_t frame = size_t(s.width) * size_t(s.height);
    for (int64_t i = 0; i < count; ++i) {
      std::vector<uint8_t> px(frame, uint8_t(fill < 0 ? 0 : fill));
      if (fill < 0) {
        // x0 and y0 are the top left corner of the frame's cell. With 4 columns and 32 x 32
        // frames, frame 5 starts at x = 1 * 32 and y = 1 * 32. The copy works row by row because a
        // sheet row is usually wider than a frame row.
        const int64_t x0 = (i % columns) * s.width, y0 = (i / columns) * s.height;
        for (int y = 0; y < s.height; ++y)  // the sheet runs top-down, images bottom-up
          std::memcpy(px.data() + size_t(s.height - 1 - y) * size_t(s.width),
                      sheet.pixels.data() + size_t(y0 + y) * size_t(sheet.width) + size_t(x0), size_t(s.width));
      }
      s.images.push_back(std::move(px));
    }
    img.sprites.push_back(sprite_record(s));
    return true;
  }
};

// ---- writing back ----

IndexedImage top_down(const std::vector<uint8_t>& bottom_up, int w, int h) {
  // Flipping is its own inverse, so the function that brought the PNG rows into engine order also
  // takes them back.
  return IndexedImage{w, h, flip_rows(bottom_up.data(), w, h)};
}

// Sprite frames in a sheet of `columns` frames per row, direction 0 on the top row.
IndexedImage sprite_sheet(const SpriteData& s, int64_t columns) {
  const int64_t count = int64_t(s.images.size());
  // Rounded up in the same way as in Builder::sprite, so the sheet splits into the same cells when
  // it is read back. Cells past the last frame keep index 0 and stay transparent.
  const int64_t rows = (count + columns - 1) / columns;
  IndexedImage sheet{int(columns * s.width), int(rows * s.height), {}};
  sheet.pixels.assign(size_t(sheet.width) * size_t(sheet.height), 0);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t x0 = (i % columns) * s.width, y0 = (i / columns) * s.height;
    for (int y = 0; y < s.height; ++y)
      std::memcpy(sheet.pixels.data() + size_t(y0 + y) * size_t(sheet.width) + size_t(x0),
                  s.images[size_t(i)].data() + size_t(s.height - 1 - y) * size_t(s.width), size_t(s.width));
  }
  return sheet;
}

int64_t sheet_columns(const SpriteData& s) {
  int64_t columns = s.phases;
  // When a row with all phases would be wider than an image may be, the frames are wrapped at as
  // many as fit. The lower bound of 1 keeps the row count from dividing by zero for a frame wider
  // than the limit.
  if (columns * s.width > kMaxSide) columns = std::max<int64_t>(1, kMaxSide / s.width);
  return columns;
}

std::string quote_name(const std::string& s) { return quote_text(s); }

}  // namespace

bool media_section_kind(const std::string& head, MediaKind& kind) {
  static const std::pair<const char*, MediaKind> heads[] = {{"pictures", MediaKind::picture},
                                                             {"backgrounds", MediaKind::background},
                                                             {"maps", MediaKind::map},
                                                             {"sprites", MediaKind::sprite}};
  // On no match kind is left untouched, so the caller has to look at the result first.
  for (auto [h, k] : heads)
    if (head == h) {
      kind = k;
      return true;
    }
  return false;
}

bool build_media_section(const Node& section, MediaKind kind, const std::string& file, const std::string& dir,
                         ProgramImage& img, MediaNames& names, SourceError& error) {
  Builder b{file, dir, img, names, error};
  // Building stops at the first entry that fails. The records and names of the entries before it
  // remain in img and names.
  for (const Node& n : section.children) {
    bool ok = kind == MediaKind::picture      ? b.picture(n)
              : kind == MediaKind::background ? b.background(n)
              : kind == MediaKind::map        ? b.map(n)
                                              : b.sprite(n);
    if (!ok) return false;
  }
  return true;
}

std::string media_entry_name(MediaKind kind, int32_t k) {
  // The order of the prefixes must follow the MediaKind values, as the kind is used as the index.
  // The names start with a letter, so a map square reads them as names and not as picture numbers.
  static const char* const prefix[] = {"picture_", "background_", "map_", "sprite_"};
  return prefix[int(kind)] + std::to_string(k);
}

std::string decompile_media(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>& files) {
  std::string out;
  auto line = [&](int depth, const std::string& s) {
    out.append(size_t(depth) * 2, ' ');
    out += s;
    out += '\n';
  };
  // Has two effects: it adds the encoded PNG to files and returns the quoted name for the source
  // line, so the text and the file cannot disagree on the name.
  auto file_of = [&](const char* kind, size_t k, IndexedImage image) {
    std::string name = stem + "." + kind + std::to_string(k) + ".png";
    files.push_back({name, encode_png(image)});
    return quote_name(name);
  };

  if (!img.pictures.empty()) line(0, "pictures");
  for (size_t k = 0; k < img.pictures.size(); ++k) {
    std::vector<uint8_t> px;
    const std::string name = media_entry_name(MediaKind::picture, int32_t(k));
    // An unreadable record still gets a line of source. Dropping it would shift the index of the
    // pictures after it and make maps refer to the wrong ones.
    if (!decode_blob(img.pictures[k], 0, 1024, kPictureSide, px)) {
      line(1, name + " fill 0  # unreadable in the container");
      continue;
    }
    line(1, name + " " + file_of("picture", k, top_down(px, kPictureSide, kPictureSide)));
  }
  if (!img.backgrounds.empty()) line(0, "backgrounds");
  for (size_t k = 0; k < img.backgrounds.size(); ++k) {
    int w, h;
    std::vector<uint8_t> px;
    const std::string name = media_entry_name(MediaKind::background, int32_t(k));
    if (!parse_background(img.backgrounds[k], w, h, px)) {
      line(1, name + " fill 0 1 1  # unreadable in the container");
      continue;
    }
    line(1, name + " " + file_of("background", k, top_down(px, w, h)));
  }
  if (!img.maps.empty()) line(0, "maps");
  for (size_t k = 0; k < img.maps.size(); ++k) {
    MapData m;
    line(1, media_entry_name(MediaKind::map, int32_t(k)));
    if (!parse_map(img.maps[k], m) || m.width < 1 || m.height < 1) {
      // With no fill line, this reads back as a single square of picture 0 with value 0, and the
      // later maps keep their index.
      line(2, "size 1 1  # unreadable in the container");
      continue;
    }
    // A legend of one character per kind of square when few kinds are used; otherwise
    // every square as PICTURE:VALUE.
    static const std::string kKeys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::map<std::pair<int32_t, uint32_t>, char> keys;
    bool named = true;
    for (const auto& sq : m.squares) {
      // One square outside the picture list switches the whole legend to numbers, because a name
      // without a matching entry would be refused when the source is built again.
      named = named && sq.first >= 0 && size_t(sq.first) < img.pictures.size();
      // Characters are given out in order of first appearance, starting from the lowest row. The
      // map stops growing at 62 keys, the length of kKeys, so its size alone cannot tell whether
      // more kinds exist; the set below counts them in full.
      if (!keys.count(sq) && keys.size() < kKeys.size()) keys.emplace(sq, kKeys[keys.size()]);
    }
    std::set<std::pair<int32_t, uint32_t>> kinds(m.squares.begin(), m.squares.end());
    auto picture_text = [&](int32_t p) {
      return named ? media_entry_name(MediaKind::picture, p) : std::to_string(p);
    };
    if (kinds.size() <= kKeys.size()) {
      line(2, "legend");
      for (const auto& [sq, c] : keys)
        line(3, quote_name(std::string(1, c)) + " " + picture_text(sq.first) + (sq.second ? " " + std::to_string(sq.second) : ""));
      line(2, "rows");
      // Counts down from the top row to row 0, the reverse of the order in the record, which
      // undoes the reversal made in Builder::map.
      for (int32_t y = m.height; y-- > 0;) {
        std::string row;
        for (int32_t x = 0; x < m.width; ++x) row += keys.at(m.squares[size_t(y) * size_t(m.width) + size_t(x)]);
        line(3, quote_name(row));
      }
    } else {
      line(2, "squares");
      for (int32_t y = m.height; y-- > 0;) {
        std::string row;
        for (int32_t x = 0; x < m.width; ++x) {
          const auto& sq = m.squares[size_t(y) * size_t(m.width) + size_t(x)];
          if (x) row += ' ';
          // A value of 0 is left out, since square_token assumes 0 when there is no colon. Picture
          // 3 with value 5 becomes "3:5", and with value 0 just "3".
          row += std::to_string(sq.first) + (sq.second ? ":" + std::to_string(sq.second) : "");
        }
        line(3, quote_name(row));
      }
    }
  }
  if (!img.sprites.empty()) line(0, "sprites");
  for (size_t k = 0; k < img.sprites.size(); ++k) {
    SpriteData s;
    const std::string name = media_entry_name(MediaKind::sprite, int32_t(k));
    if (!parse_sprite(img.sprites[k], s)) {
      // Phases and directions fall back to 1, so the two lines below describe a sprite with a
      // single frame of one transparent pixel.
      line(1, name + "  # unreadable in the container");
      line(2, "size 1 1");
      line(2, "fill 0");
      continue;
    }
    const int64_t columns = sheet_columns(s);
    line(1, name + " " + file_of("sprite", k, sprite_sheet(s, columns)));
    line(2, "phases " + std::to_string(s.phases));
    line(2, "directions " + std::to_string(s.directions));
    line(2, "still " + std::to_string(s.still));
    line(2, "size " + std::to_string(s.width) + " " + std::to_string(s.height));
    // Needed just when the sheet was wrapped, because the Builder takes the phases as the column
    // count otherwise.
    if (columns != s.phases) line(2, "columns " + std::to_string(columns));
    line(2, "time " + std::to_string(s.time));
    line(2, "level " + std::to_string(s.level));
    line(2, "steps " + number_text(s.steps));
  }
  return out;
}

std::vector<MediaFile> extract_media(const ProgramImage& img) {
  std::vector<MediaFile> files;
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t k = 0; k < img.pictures.size(); ++k) {
    std::vector<uint8_t> px;
    // A blank picture takes the place of an unreadable one, so positions in pictures keep matching
    // the indices stored in map squares.
    if (!decode_blob(img.pictures[k], 0, 1024, kPictureSide, px)) px.assign(1024, 0);
    files.push_back({"picture" + std::to_string(k) + ".png", encode_png(top_down(px, kPictureSide, kPictureSide))});
    pictures.push_back(std::move(px));
  }
  for (size_t k = 0; k < img.backgrounds.size(); ++k) {
    int w, h;
    std::vector<uint8_t> px;
    // An unreadable background yields no file, and the others keep the number of their record, so
    // the numbering can have gaps.
    if (parse_background(img.backgrounds[k], w, h, px))
      files.push_back({"background" + std::to_string(k) + ".png", encode_png(top_down(px, w, h))});
  }
  for (size_t k = 0; k < img.maps.size(); ++k) {
    MapData m;
    if (!parse_map(img.maps[k], m) || m.width < 1 || m.height < 1) continue;
    const int64_t w = int64_t(m.width) * kPictureSide, h = int64_t(m.height) * kPictureSide;
    // The sides are tested before the product, so the multiplication is not reached for values
    // that could overflow 64 bits. A map too large to draw is left out.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) continue;
    std::vector<uint8_t> px(size_t(w * h), 0);
    for (int32_t row = 0; row < m.height; ++row)
      for (int32_t col = 0; col < m.width; ++col) {
        const int32_t p = m.squares[size_t(row) * size_t(m.width) + size_t(col)].first;
        // A square whose index matches no picture stays at index 0 and so appears transparent.
        if (p < 0 || size_t(p) >= pictures.size()) continue;
        // Map rows and picture rows both run bottom-up, so they are copied without flipping and
        // the finished image is flipped once. In a map 3 squares wide, w is 96, and the square at
        // row 1, column 2 starts at pixel 32 * 96 + 64 = 3136.
        for (int r = 0; r < kPictureSide; ++r)
          std::memcpy(px.data() + (size_t(row) * kPictureSide + size_t(r)) * size_t(w) + size_t(col) * kPictureSide,
                      pictures[size_t(p)].data() + size_t(r) * kPictureSide, kPictureSide);
      }
    files.push_back({"map" + std::to_string(k) + ".png", encode_png(top_down(px, int(w), int(h)))});
  }
  for (size_t k = 0; k < img.sprites.size(); ++k) {
    SpriteData s;
    if (parse_sprite(img.sprites[k], s)) files.push_back({"sprite" + std::to_string(k) + ".png", encode_png(sprite_sheet(s, sheet_columns(s)))});
  }
  return files;
}

}  // namespace velmo
