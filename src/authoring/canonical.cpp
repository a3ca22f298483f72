/*
 * Turns a program image into text that shows texts, numbers, logic values and import names in
 * place of their pool indices, so images that keep equal contents in different slots can list
 * alike. canonical_listing runs a Lister, which first collects the living values of the global
 * variables, then appends header, element arrays and binary records to one string. Elements whose
 * slot belongs to a living global variable are marked with that owner, because contents alone
 * would hide the sharing. canonical_difference compares two such listings line by line.
 */
#include "authoring/canonical.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "authoring/builder.hpp"
#include "loader/tree.hpp"

namespace velmo {
namespace {

// Output beyond 255 characters is cut off, so texts of unknown length are appended outside this
// call.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Bytes as a quoted text with every byte outside printable ASCII escaped: the listing
// must not depend on code pages.
std::string quoted_bytes(const std::string& s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    // The unsigned type makes byte 0xE9 print as \xE9 without sign extension. Escaping newlines
    // keeps an element on one line, which the line-by-line comparison relies on.
    if (c < 32 || c >= 127 || c == '"' || c == '\\') q += format("\\x%02X", c);
    else q += char(c);
  }
  return q + "\"";
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct Lister {
  const ProgramImage& img;
  std::string out;

  size_t text_count() const {
    size_t n = 0;
    for (const LanguageBlock& b : img.languages) n = std::max(n, b.texts.size());
    return n;
  }

  // A text by its contents in every block, or where it points when it lies outside.
  std::string text(int32_t k) const {
    if (k < 0) return format("%d", k);
    // With 5 texts, index 7 prints as outside(2): the distance past the end does not depend on the
    // pool size.
    if (size_t(k) >= text_count()) return format("outside(%d)", k - int32_t(text_count()));
    std::string s;
    for (const LanguageBlock& b : img.languages) {
      if (!s.empty()) s += '|';
      // A block with fewer texts than the longest one prints the same as one holding an empty text
      // here.
      s += size_t(k) < b.texts.size() ? quoted_bytes(b.texts[size_t(k)]) : "\"\"";
    }
    return "[" + s + "]";
  }

  std::string real(int32_t k) const {
    if (k < 0 || size_t(k) >= img.reals.size()) return k < 0 ? format("%d", k) : format("outside(%d)", k - int32_t(img.reals.size()));
    uint64_t bits;
    std::memcpy(&bits, &img.reals[size_t(k)], 8);
    // The bit pattern separates values whose decimal form is the same, such as NaNs with different
    // payloads.
    return format("%.17g(%016" PRIx64 ")", img.reals[size_t(k)], bits);
  }

  std::string logic(int32_t k) const {
    if (k < 0 || size_t(k) >= img.bools.size()) return k < 0 ? format("%d", k) : format("outside(%d)", k - int32_t(img.bools.size()));
    return img.bools[size_t(k)] ? "true" : "false";
  }

  // Standard references print the import's name, so the order of the import table does not show in
  // the listing.
  std::string reference(const Element& e) const {
    if (e.ref_block != kRefStandard) return format("%d:%d", e.ref_block, e.ref_index);
    if (e.ref_index < 0 || size_t(e.ref_index) >= img.imports.size()) return "0:outside";
    return "0:" + quoted_bytes(img.imports[size_t(e.ref_index)]);
  }

  std::string data(bool in_program, const Element& e) const {
    std::string b = format("%d:", e.data_block);
    switch (typed_buffer(in_program, e)) {
      case kRealBuffer: return b + real(e.data_index);
      case kTextBuffer: return b + text(e.data_index);
      case kBoolBuffer: return b + logic(e.data_index);
      default: return b + format("%d", e.data_index);
    }
  }

  // Initialized from img, so it must stay declared after it.
  LivingValues living = living_values(img);

  void elements(const char* name, const std::vector<Element>& arr) {
    out += format("%s %zu\n", name, arr.size());
    TreeShape t = tree_shape(arr);
    for (size_t i = 0; i < arr.size(); ++i) {
      const Element& e = arr[i];
      // Only caption -1 means none; other negative values go through text() and print as plain
      // numbers.
      out += format("%s %zu: parent=%d flags=0x%X id=%d ref=", name, i, t.parent[i], unsigned(e.flags), e.id) +
             reference(e) + " data=" + data(std::strcmp(name, "PROGRAM") == 0, e) + format(" icon=%d caption=", e.icon) +
             (e.caption == -1 ? std::string("none") : text(e.caption));
      // The array's address tells which one is being listed. PROGRAM is skipped because
      // shared_owner looks up only global and local elements.
      if (&arr != &img.program)
        if (int32_t owner = shared_owner(img, living, &arr == &img.global, int32_t(i)); owner >= 0)
          out += format(" shares=GLOBAL:%d", owner);
      out += "\n";
    }
  }

  // Records are represented by length and hash, which keeps the listing short whatever their size.
  void records(const char* name, const std::vector<std::vector<uint8_t>>& list) {
    out += format("%s %zu\n", name, list.size());
    for (size_t k = 0; k < list.size(); ++k)
      out += format("%s %zu: %zu bytes %016" PRIx64 "\n", name, k, list[k].size(), fnv1a(list[k]));
  }

  std::string run() {
    out += format("scrambled %d\ndefault language %d\n", int(img.scrambled), img.default_language);
    for (const LanguageBlock& b : img.languages) out += format("language %d code page %d\n", b.id, b.code_page);
    elements("GLOBAL", img.global);
    elements("LOCAL", img.local);
    elements("PROGRAM", img.program);
    records("PICTURE", img.pictures);
    records("MAP", img.maps);
    records("BACKGRND", img.backgrounds);
    records("SPRITE", img.sprites);
    records("SOUND", img.sounds);
    records("MUSIC", img.music);
    return out;
  }
};

}  // namespace

int typed_buffer(bool in_program, const Element& e) {
  // Outside the program array the variable's type decides the pool, whatever data_block says; ids
  // that are not recognized fall back to data_block.
  if (!in_program) {
    if (const VariableType* t = variable_type_by_id(e.id)) return t->buffer;
    if (e.id == kListIndexId || e.id == kListStepId) return kRealBuffer;
  }
  return e.data_block;
}

namespace {

// The size a list gets at load time, from the literal of its first size element: enough
// to tell lists of one entry from longer ones.
double list_size(const ProgramImage& img, const TreeShape& t, int32_t list) {
  const std::vector<Element>& arr = img.global;
  // The subtree size counts the list itself, so its descendants end just before list + size.
  for (int32_t k = list + 1; k < list + t.size[size_t(list)]; ++k) {
    if (arr[size_t(k)].id != kListSizeId) continue;
    std::string s;
    // Rebuilds the number from its tokens: ids 18, 27, 22 give "1.5". Absent elements contribute
    // nothing.
    for (int32_t c = k + 1; c < k + t.size[size_t(k)]; ++c) {
      const int32_t id = arr[size_t(c)].id;
      if (element_absent(arr[size_t(c)])) continue;
      if (id == 10) s += '-';
      else if (id >= 17 && id <= 26) s += char('0' + id - 17);
      else if (id == 27) s += '.';
      else if (id == 28) s += 'E';
    }
    // Without tokens the caption in the first language supplies the number.
    if (s.empty() && !img.languages.empty() && arr[size_t(k)].caption >= 0 &&
        size_t(arr[size_t(k)].caption) < img.languages[0].texts.size())
      s = img.languages[0].texts[size_t(arr[size_t(k)].caption)];
    if (s == "-") return -1;
    return std::strtod(s.c_str(), nullptr);
  }
  return 1;
}

bool in_long_list(const ProgramImage& img, const TreeShape& t, int32_t i) {
  // Walks up from the parent, so a list is not its own container. The negated comparison also
  // counts a NaN size as long.
  for (int32_t q = t.parent[size_t(i)]; q >= 0; q = t.parent[size_t(q)])
    if (img.global[size_t(q)].id == kListId && !element_absent(img.global[size_t(q)]) && !(list_size(img, t, q) < 1.5))
      return true;
  return false;
}

size_t entries_of(const ProgramImage& img, int buffer) {
  if (buffer == kRealBuffer) return img.reals.size();
  if (buffer == kBoolBuffer) return img.bools.size();
  size_t n = 0;
  for (const LanguageBlock& b : img.languages) n = std::max(n, b.texts.size());
  return n;
}

}  // namespace

LivingValues living_values(const ProgramImage& img) {
  LivingValues living;
  TreeShape t = tree_shape(img.global);
  for (size_t i = 0; i < img.global.size(); ++i) {
    const Element& e = img.global[i];
    const VariableType* v = variable_type_by_id(e.id);
    if (!v || (v->buffer != kRealBuffer && v->buffer != kTextBuffer && v->buffer != kBoolBuffer)) continue;
    // Variables inside longer lists own no slot, and neither do those whose index lies outside the
    // pool.
    if (e.data_index < 0 || size_t(e.data_index) >= entries_of(img, v->buffer) || in_long_list(img, t, int32_t(i)))
      continue;
    // The buffer is part of the key because the same index in two pools means two different
    // values. The first variable to claim a slot stays its owner.
    living.emplace(std::pair{v->buffer, e.data_index}, int32_t(i));
  }
  return living;
}

int32_t shared_owner(const ProgramImage& img, const LivingValues& living, bool in_global, int32_t i) {
  const Element& e = (in_global ? img.global : img.local)[size_t(i)];
  const VariableType* v = variable_type_by_id(e.id);
  if (!v) return -1;
  auto it = living.find({v->buffer, e.data_index});
  // A global variable finds itself when it is the owner, which is not sharing. A local one may
  // have the same position as its owner, so the test applies to globals only.
  if (it == living.end() || (in_global && it->second == i)) return -1;
  return it->second;
}

std::string canonical_listing(const ProgramImage& img) { return Lister{img}.run(); }

// Returns the first differing pair of lines, or an empty string when the listings match. After the
// final newline the position equals the length, where substr still yields an empty line, shown as
// (end).
std::string canonical_difference(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    size_t ei = a.find('\n', i), ej = b.find('\n', j);
    if (ei == std::string::npos) ei = a.size();
    if (ej == std::string::npos) ej = b.size();
    std::string la = a.substr(i, ei - i), lb = b.substr(j, ej - j);
    if (la != lb) return (la.empty() ? "(end)" : la) + " | " + (lb.empty() ? "(end)" : lb);
    i = ei + 1, j = ej + 1;
  }
  return "";
}

}  // namespace velmo
