// The loader: the container's values into the typed lists, the element arrays with
// their run-time records, lists and their states, local offsets, and the program's
// texts in the chosen language.
//
// The container is outside input. Every read is bounded by its buffer: a count larger
// than its buffer can hold is cut to the records that fit (records that overrun their
// buffer are dropped), and a language block cut short leaves its missing texts null,
// so selection falls back to another language for them.
#include "loader/program.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "graphics/image_codec.hpp"
#include "loader/tree.hpp"
#include "runtime/checked_size.hpp"
#include "runtime/engine.hpp"
#include "sound/sound_run.hpp"
#include "values/codepage.hpp"
#include "values/memory.hpp"
#include "values/number_format.hpp"
#include "values/text.hpp"

namespace velmo {
namespace {


constexpr int32_t kMaxListSize = 0x100000;
constexpr int32_t kDefaultMapWidth = 15;  // the board of a program without a map
constexpr int32_t kDefaultMapHeight = 10;

// Global lists take their storage at load time. A few bytes of GLOBAL can ask for
// lists of a million entries each, so the total is bounded in bytes (a sprite's entry is
// twenty times a number's); a program that asks for more ends like any other allocation
// that cannot be served.
constexpr int64_t kListStorageLimit = kBudgetListBytes;

// ---- variable types ----

// Appends `size` copies of the value at `data_index` (the type's empty value when the
// index lies outside the list); returns the first copy's index.
using ListStorage = int32_t (*)(Engine& e, int32_t data_index, int32_t size);

int32_t number_storage(Engine& e, int32_t i, int32_t size) { return e.values.numbers.push_copies(i, size); }
int32_t logic_storage(Engine& e, int32_t i, int32_t size) { return e.values.logic.push_copies(i, size); }
int32_t text_storage(Engine& e, int32_t i, int32_t size) { return e.values.texts.push_copies(i, size); }
int32_t picture_storage(Engine& e, int32_t i, int32_t size) { return e.values.pictures.push_copies(i, size); }
int32_t map_storage(Engine& e, int32_t i, int32_t size) { return e.values.maps.push_copies(i, size); }
int32_t background_storage(Engine& e, int32_t i, int32_t size) { return e.values.backgrounds.push_copies(i, size); }
int32_t sprite_storage(Engine& e, int32_t i, int32_t size) { return e.values.sprites.push_copies(i, size); }
int32_t music_storage(Engine& e, int32_t i, int32_t size) { return e.values.music.push_copies(i, size); }
int32_t sound_storage(Engine& e, int32_t i, int32_t size) { return e.values.sounds.push_copies(i, size); }

struct VariableKind {
  int32_t id;
  ListStorage storage;  // null: the type's list does not exist yet
  int64_t entry_bytes;  // what one entry of its typed list takes
};

constexpr VariableKind kVariableKinds[] = {
    {43, number_storage, sizeof(double)},          {44, picture_storage, sizeof(Picture)},
    {45, sound_storage, sizeof(Sound)},            {46, music_storage, sizeof(Music)},
    {48, map_storage, sizeof(Map)},                {49, sprite_storage, sizeof(SpriteRecord)},
    {51, text_storage, sizeof(Text)},              {63, logic_storage, sizeof(uint8_t)},
    {246, background_storage, sizeof(Background)},
};
constexpr int kVariableKindCount = int(std::size(kVariableKinds));

int variable_kind(int32_t id) {
  for (int k = 0; k < kVariableKindCount; ++k)
    if (kVariableKinds[k].id == id) return k;
  return -1;
}

// ---- conversions ----

// Round to nearest, ties to even; outside the 32-bit range (NaN included) -2147483648.
int32_t number_to_integer(double x) {
  const double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return int32_t(r);
}

int32_t list_size_of(double v) {
  if (!(v >= 1.0)) v = 1.0;  // NaN too
  if (v > 2147483647.0) v = 2147483647.0;
  v = std::trunc(v + 0.5);
  return v > double(kMaxListSize) ? kMaxListSize : int32_t(v);
}

// Rounded half away from zero, then brought into 0..size-1 by the remainder.
int32_t initial_list_index(double v, int32_t size) {
  double m = std::fmod(std::round(v), double(size));
  if (!(m == m)) return 0;  // NaN or an infinity
  if (m < 0) m += size;
  return int32_t(m);
}

// ---- values ----

void load_reals(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kRealBuffer);
  const size_t n = std::min<size_t>(c.count(kRealBuffer), c.buffer_size(kRealBuffer) / 8);
  for (size_t k = 0; k < n; ++k) e.values.numbers.push(r.f64());
}

// ---- media ----
//
// Images stay in the container, compressed, until first drawn; their objects carry the
// container mark. A record that does not fit its buffer ends the buffer's records.

void load_pictures(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kPictureBuffer);
  for (uint32_t k = 0; k < c.count(kPictureBuffer) && r.has(4); ++k) {
    const uint32_t n = r.u32();
    const uint8_t* bytes = r.take(n);
    if (!bytes) break;
    Picture p = Picture::share(container_picture(bytes, n));
    e.container_media.pictures.push_back(p);
    e.values.pictures.push(std::move(p));
  }
  if (e.values.pictures.length() == 0) e.values.pictures.push(new_picture());
}

void load_maps(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kMapBuffer);
  for (uint32_t k = 0; k < c.count(kMapBuffer) && r.has(8); ++k) {
    const int32_t w = r.i32(), h = r.i32();
    // The squares must fit what is left of the buffer, which no wrapped product can.
    const int64_t squares = size_product(w, h, int64_t(r.left / 8));
    if (squares < 0) break;
    // A map without squares, or with more than a map may have, takes the empty map's
    // place, so later maps keep their index.
    Map m = new_map(w, h, Picture());
    if (m.is_empty_object()) {
      r.take(size_t(squares) * 8);
      e.values.maps.push(std::move(m));
      continue;
    }
    MapObject* o = m.get_mutable();
    for (int64_t q = 0; q < squares; ++q) {
      o->squares[q].picture = e.values.pictures.element(r.i32());
      o->squares[q].value = r.u32();
    }
    e.values.maps.push(std::move(m));
  }
  if (e.values.maps.length() == 0)
    e.values.maps.push(new_map(kDefaultMapWidth, kDefaultMapHeight, e.values.pictures.element(0)));
}

void load_backgrounds(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kBackgroundBuffer);
  for (uint32_t k = 0; k < c.count(kBackgroundBuffer) && r.has(12); ++k) {
    const int32_t w = r.i32(), h = r.i32();
    const uint32_t n = r.u32();
    const uint8_t* bytes = r.take(n);
    if (!bytes) break;
    Background b = Background::share(container_background(w, h, bytes, n));
    e.container_media.backgrounds.push_back(b);
    e.values.backgrounds.push(std::move(b));
  }
}

void load_sprites(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kSpriteBuffer);
  for (uint32_t k = 0; k < c.count(kSpriteBuffer) && r.has(32); ++k) {
    const int32_t p = std::max(r.i32(), 1), d = std::max(r.i32(), 1), still = r.i32();
    const int32_t w = r.u16(), h = r.u16();
    const int32_t time = r.i32(), level = r.i32();
    const double steps = r.f64();
    const int64_t images = size_product(p, d, int64_t(r.left / 4));
    if (images < 0) break;  // not even the length fields fit
    Sprite sprite = Sprite::adopt(new_sprite_object(p, d));
    SpriteObject* s = sprite.get_mutable();
    s->still = std::min(still, p);
    s->phase_time = time;
    s->level = level;
    s->steps_per_square = steps;
    // The images are made once the whole record is known to fit.
    std::vector<std::pair<const uint8_t*, uint32_t>> codec;
    bool complete = true;
    for (int64_t i = 0; i < images && complete; ++i) {
      complete = r.has(4);
      const uint32_t n = r.u32();
      const uint8_t* bytes = r.take(n);
      complete = complete && bytes != nullptr;
      codec.emplace_back(bytes, n);
    }
    if (!complete) break;  // the record is dropped with the rest of the buffer
    bool filled = true;  // every image's stream can make its pixels (a short one stands for zeros)
    for (const auto& c : codec) filled = filled && stream_fills(uint64_t(w) * uint64_t(h), c.second);
    if (!sprite_within_budget(p, d, w, h) || !filled) {
      // Too large to be drawn: the default Sprite keeps the record's place in the list.
      e.values.sprites.push_empty();
      continue;
    }
    for (size_t i = 0; i < codec.size(); ++i) {
      s->images[i] = Background::share(container_background(w, h, codec[i].first, codec[i].second));
      e.container_media.backgrounds.push_back(s->images[i]);
    }
    // The container mark takes over the unit; the list slot takes its own.
    s = sprite.detach();
    s->refs += kContainerMark - 1;
    SpriteRecord rec;
    rec.sprite = Sprite::share(s);
    e.container_media.sprites.push_back(rec.sprite);
    e.values.sprites.push(std::move(rec));
  }
  while (e.values.sprites.length() < 2) e.values.sprites.push_empty();
}

// Music pieces stay in the container; a record whose bytes are no MIDI file is kept as
// it is (its index stays) and refused when it is played.
void load_music(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kMusicBuffer);
  for (uint32_t k = 0; k < c.count(kMusicBuffer) && r.has(4); ++k) {
    const uint32_t n = r.u32();
    const uint8_t* bytes = r.take(n);
    if (!bytes || n > uint32_t(INT32_MAX)) break;
    Music piece = Music::share(container_music(bytes, int32_t(n)));
    e.container_media.music.push_back(piece);
    e.values.music.push(std::move(piece));
  }
}

void load_bools(Engine& e) {
  const Container& c = e.rt.container;
  ByteReader r = buffer_reader(c, kBoolBuffer);
  const size_t n = std::min<size_t>(c.count(kBoolBuffer), c.buffer_size(kBoolBuffer));
  for (size_t k = 0; k < n; ++k) e.values.logic.push(r.u8() != 0 ? 1 : 0);
}

// The language blocks: where each text lies, which row shows which block, and the
// default language.
void read_text_blocks(Engine& e) {
  const Container& c = e.rt.container;
  ProgramState& ps = e.program;
  const BufferEntry& entry = c.entries[kTextBuffer];
  const size_t size = c.buffer_size(kTextBuffer);
  // One block of n texts takes at least 8 + 4n bytes.
  const size_t most = size >= 8 ? (size - 8) / 4 : 0;
  ps.text_count = int32_t(std::min<size_t>(entry.count, most));
  ps.scrambled = c.scrambled;
  ps.scramble_key = c.scramble_key;

  ByteReader r = buffer_reader(c, kTextBuffer);
  const int32_t block_count = entry.extra[1];
  for (int32_t b = 0; b < block_count && r.has(8); ++b) {
    TextBlock block;
    block.language_id = r.i32();
    r.i32();  // the block's code page: the language table's is used
    block.text.assign(size_t(ps.text_count), nullptr);
    block.length.assign(size_t(ps.text_count), 0);
    for (int32_t k = 0; k < ps.text_count; ++k) {
      const int32_t n = r.has(4) ? r.i32() : -1;
      const uint8_t* bytes = n >= 0 ? r.take(size_t(n)) : nullptr;
      if (!bytes) {  // cut short: this text and the rest of the buffer are lost
        r.failed = true;
        r.left = 0;
        break;
      }
      block.text[size_t(k)] = bytes;
      block.length[size_t(k)] = n;
    }
    ps.blocks.push_back(std::move(block));
  }

  int default_row = language_row(entry.extra[2]);
  for (size_t b = 0; b < ps.blocks.size(); ++b) {
    const int row = language_row(ps.blocks[b].language_id);
    if (row < 0) continue;  // identifier 0 and others outside the table
    ps.row_block[row] = int32_t(b);
    if (default_row < 0) default_row = row;
  }
  if (default_row < 0) {
    default_row = kDefaultLanguageRow;
    if (!ps.blocks.empty()) ps.row_block[default_row] = 0;
  }
  ps.default_row = default_row;
}

void load_texts(Engine& e) {
  read_text_blocks(e);
  set_text_code_page(e.rt.language.code_page, e.rt.language.current_id);
  for (int32_t k = 0; k < e.program.text_count; ++k) e.values.texts.push(select_text(e, k));
}

// ---- element arrays ----

void read_elements(const Container& c, int id, ElementArray& arr) {
  ByteReader r = buffer_reader(c, id);
  const size_t n = std::min<size_t>(c.count(id), c.buffer_size(id) / sizeof(Element));
  arr.el.resize(n);
  for (Element& el : arr.el) {
    el.flags = r.i32();
    el.ref_block = r.i32();
    el.ref_index = r.i32();
    el.data_block = r.i32();
    el.data_index = r.i32();
    el.icon = r.i32();
    el.caption = r.i32();
    el.id = r.i32();
  }
}

void tree_fields(ProgramState& ps, ElementArray& arr, int buffer) {
  const TreeShape t = tree_shape(arr.el);
  arr.rec.assign(arr.el.size(), ElementRecord{});
  for (size_t i = 0; i < arr.el.size(); ++i) {
    arr.rec[i].parent = t.parent[i];
    arr.rec[i].size = t.size[i];
    arr.rec[i].data_index = arr.el[i].data_index;
  }
  if (const int32_t deep = first_too_deep(t, kBudgetNesting); deep >= 0 && ps.refused.empty())
    ps.refused = too_deep_text(kBufferNames[buffer], deep, "function id " + std::to_string(arr.el[size_t(deep)].id));
}

int32_t subtree_end(const ElementArray& arr, int32_t i) {
  return int32_t(std::min<int64_t>(int64_t{i} + arr.rec[size_t(i)].size, arr.count()));
}

enum class ListMode { global, local };

// The size of the list at i: its list_size child's literal, else 1.
int32_t list_size_at(const Engine& e, const ElementArray& arr, int32_t i, int32_t end) {
  for (int32_t j = i + 1; j < end; ++j) {
    const Element& el = arr.el[size_t(j)];
    if (el.id == kListSizeId && !element_absent(el)) return list_size_of(element_literal_value(e, arr, j));
  }
  return 1;
}

// The bytes the global lists of `arr` take, found before any is made: a program over the
// budget ends before it has taken any of it. Lists inside a list share its state.
int64_t list_storage_bytes(const Engine& e, const ElementArray& arr) {
  int64_t total = 0;
  for (int32_t i = 0; i < arr.count();) {
    const Element& list = arr.el[size_t(i)];
    if (list.id != kListId || element_absent(list)) {
      ++i;
      continue;
    }
    const int32_t end = subtree_end(arr, i);
    const int32_t size = list_size_at(e, arr, i, end);
    for (int32_t j = i + 1; j < end && size >= 2; ++j) {
      const int kind = variable_kind(arr.el[size_t(j)].id);
      if (kind >= 0 && kVariableKinds[kind].storage) total += int64_t(size) * kVariableKinds[kind].entry_bytes;
    }
    i = std::max(end, i + 1);
  }
  return total;
}

// Every list that is not switched off and does not lie in another list gets a
// list-state entry, shared by all its descendants. Global members take their storage
// now; local ones get it from each call.
void setup_lists(Engine& e, ElementArray& arr, ListMode mode, int64_t& storage_left) {
  for (int32_t i = 0; i < arr.count(); ++i) {
    const Element& list = arr.el[size_t(i)];
    if (list.id != kListId || element_absent(list) || arr.rec[size_t(i)].list_index >= 0) continue;
    const int32_t end = subtree_end(arr, i);

    const int32_t size = list_size_at(e, arr, i, end);
    const int32_t state = e.values.states.push_default();
    e.values.states[state].size = size;
    arr.rec[size_t(i)].list_index = state;

    for (int32_t j = i + 1; j < end; ++j) {
      const Element& el = arr.el[size_t(j)];
      ElementRecord& rec = arr.rec[size_t(j)];
      rec.list_index = state;
      if (el.id == kListIndexId || el.id == kListStepId) {
        if (element_absent(el)) continue;
        const double v = e.values.numbers.element(rec.data_index);
        if (el.id == kListIndexId) e.values.states[state].index = initial_list_index(v, size);
        else e.values.states[state].step = number_to_integer(v);
        continue;
      }
      const int kind = variable_kind(el.id);
      if (kind < 0 || mode != ListMode::global || size < 2 || !kVariableKinds[kind].storage) continue;
      const int64_t bytes = int64_t(size) * kVariableKinds[kind].entry_bytes;
      if (bytes > storage_left) out_of_memory();
      storage_left -= bytes;
      rec.data_index = kVariableKinds[kind].storage(e, rec.data_index, size);
    }
  }
}

// Within each function, locals are counted from the end of their typed lists: the
// last-defined variable of a type lies nearest the end. Lists are numbered the same
// way in the list-state table, and members take their list's number.
void local_offsets(Engine& e, ElementArray& arr) {
  std::vector<char> in_list(arr.el.size(), 0);
  for (int32_t root = 0; root < arr.count(); root = subtree_end(arr, root)) {
    const int32_t end = subtree_end(arr, root);
    int64_t sums[kVariableKindCount] = {};
    int32_t lists = 0;
    for (int32_t j = end - 1; j >= root; --j) {
      ElementRecord& rec = arr.rec[size_t(j)];
      const int32_t id = arr.el[size_t(j)].id;
      if (id == kListId) {
        rec.list_ordinal = ++lists;
        continue;
      }
      // Every variable is counted, as a call pushes every variable of the definition.
      const int kind = variable_kind(id);
      if (kind < 0) continue;
      sums[kind] += rec.list_index >= 0 ? e.values.states.element(rec.list_index).size : 1;
      rec.local_offset = int32_t(std::min<int64_t>(sums[kind], INT32_MAX));
    }
    // Members of nested lists end up with the outermost list's number, as they share
    // its list state.
    for (int32_t j = root + 1; j < end; ++j) {
      const int32_t p = arr.rec[size_t(j)].parent;
      if (p < root || p >= j) continue;
      if (arr.el[size_t(p)].id == kListId || in_list[size_t(p)]) {
        arr.rec[size_t(j)].list_ordinal = arr.rec[size_t(p)].list_ordinal;
        in_list[size_t(j)] = 1;
      }
    }
  }
}

// A sprite's property children denote the sprite itself. Nested sprites take the
// outermost one's fields, as a copy onto each whole subtree in order would give.
void sprite_fields(ElementArray& arr) {
  std::vector<char> in_sprite(arr.el.size(), 0);
  for (int32_t j = 0; j < arr.count(); ++j) {
    const int32_t p = arr.rec[size_t(j)].parent;
    if (p < 0 || p >= j) continue;
    if (arr.el[size_t(p)].id != kSpriteId && !in_sprite[size_t(p)]) continue;
    const ElementRecord& from = arr.rec[size_t(p)];
    ElementRecord& to = arr.rec[size_t(j)];
    to.data_index = from.data_index;
    to.list_index = from.list_index;
    to.local_offset = from.local_offset;
    to.list_ordinal = from.list_ordinal;
    in_sprite[size_t(j)] = 1;
  }
}

}  // namespace

void load_program(Engine& e) {
  const Container& c = e.rt.container;
  ProgramState& ps = e.program;
  load_reals(e);
  load_texts(e);
  load_bools(e);
  load_pictures(e);
  load_maps(e);
  load_backgrounds(e);
  load_sprites(e);
  load_sounds(e);
  load_music(e);

  int64_t storage_left = kListStorageLimit;
  read_elements(c, kGlobalBuffer, ps.global);
  tree_fields(ps, ps.global, kGlobalBuffer);
  if (list_storage_bytes(e, ps.global) > storage_left) out_of_memory();
  setup_lists(e, ps.global, ListMode::global, storage_left);
  sprite_fields(ps.global);

  read_elements(c, kLocalBuffer, ps.local);
  tree_fields(ps, ps.local, kLocalBuffer);
  setup_lists(e, ps.local, ListMode::local, storage_left);
  local_offsets(e, ps.local);
  sprite_fields(ps.local);

  read_elements(c, kProgramBuffer, ps.program);
  tree_fields(ps, ps.program, kProgramBuffer);
}

double element_literal_value(const Engine& e, const ElementArray& arr, int32_t index) {
  if (!arr.valid(index)) return 0.0;
  const int32_t end = index < int32_t(arr.rec.size()) ? subtree_end(arr, index) : index + 1;
  std::string s;
  for (int32_t j = index + 1; j < end; ++j) {
    const Element& el = arr.el[size_t(j)];
    if (element_absent(el)) continue;
    if (el.id == 10) s += '-';
    else if (el.id >= 17 && el.id <= 26) s += char('0' + (el.id - 17));
    else if (el.id == 27) s += '.';
    else if (el.id == 28) s += 'E';
  }
  if (s.empty()) s = e.values.texts.element(arr.el[size_t(index)].caption).view();
  if (s == "-") s = "-1";
  return read_number(s.data(), int32_t(std::min<size_t>(s.size(), INT32_MAX)));
}

Text program_caption(const Engine& e) {
  const ElementArray& g = e.program.global;
  if (!e.program.local.valid(0)) return Text();
  for (const Element& el : g.el)
    if (el.data_block == kLocalBuffer && el.data_index == 0) return e.values.texts.element(el.caption);
  return Text();
}

void set_language(Engine& e, double language_id) {
  LanguageSettings& lang = e.rt.language;
  int row = language_row(number_to_integer(language_id));
  if (row < 0) row = lang.start_index;
  select_language(lang, row);
  set_text_code_page(lang.code_page, lang.current_id);

  const int32_t count = e.program.text_count;
  std::vector<Text> fresh;
  fresh.reserve(size_t(count));
  for (int32_t k = 0; k < count; ++k) fresh.push_back(select_text(e, k));

  // One pass from the end replaces every text of each serial, as a search per serial
  // would: the new texts carry their own serials and match nothing further.
  TextList& texts = e.values.texts;
  for (int32_t i = texts.length() - 1; i >= 0; --i) {
    const int32_t serial = texts[i].serial();
    if (serial >= 0 && serial < count) texts[i] = fresh[size_t(serial)];
  }
  if (e.program.on_text_replaced)
    for (int32_t k = 0; k < count; ++k) e.program.on_text_replaced(e, k, fresh[size_t(k)]);
}

}  // namespace velmo
