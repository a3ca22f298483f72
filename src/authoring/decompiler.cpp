#include "authoring/decompiler.hpp"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "authoring/builder.hpp"
#include "authoring/canonical.hpp"
#include "authoring/element_names.hpp"
#include "authoring/media_source.hpp"
#include "authoring/music_source.hpp"
#include "authoring/sound_source.hpp"
#include "authoring/source_parser.hpp"
#include "loader/tree.hpp"
#include "runtime/language.hpp"
#include "values/decimal_chars.hpp"
#include "values/code_page_text.hpp"

namespace velmo {
namespace {

bool is_literal_char(int32_t id) { return id == 10 || (id >= 17 && id <= 28); }
char literal_char(int32_t id) { return id == 10 ? '-' : id == 27 ? '.' : id == 28 ? 'E' : char('0' + id - 17); }

// Would the source parser read `s` as a plain name token?
bool plain_name(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c == '(' || c == ')' || c == '"' || c == '{' || c == '}' || c == '=' || c == '|' || c == '#' ||
        c >= 0x80)
      return false;
  unsigned char c0 = s[0];
  if (c0 >= '0' && c0 <= '9') return false;
  if (s.size() > 1 && (c0 == '-' || c0 == '.') && ((s[1] >= '0' && s[1] <= '9') || s[1] == '.')) return false;
  if (c0 == '@') return false;
  return true;
}

// Would the parser read `s` as a number token that the builder accepts as a literal?
bool number_token(const std::string& s) {
  if (s.empty()) return false;
  return (s[0] >= '0' && s[0] <= '9') ||
         (s.size() > 1 && (s[0] == '-' || s[0] == '.') && ((s[1] >= '0' && s[1] <= '9') || (s[1] == '.' && s.size() > 2)));
}

std::string format_double(double d) {
  if (std::isnan(d)) {
    // A NaN other than the plain one keeps its bits: nan:HEX.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    if (bits == 0x7FF8000000000000ull) return "nan";
    char buf[32];
    std::snprintf(buf, sizeof buf, "nan:%016llx", (unsigned long long)bits);
    return buf;
  }
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return shortest_decimal(d);
}

// Sprite property elements in the order the builder gives every sprite variable.
constexpr int32_t kSpritePropertyIds[7] = {250, 251, 252, 253, 254, 636, 637};
constexpr const char* kSpritePropertyNames[7] = {"x", "y", "dir", "move", "vis", "phase", "status"};

int sprite_property_slot(int32_t id) {
  for (int k = 0; k < 7; ++k)
    if (kSpritePropertyIds[k] == id) return k;
  return -1;
}

// The IMPORT name the builder gives a standard element.
std::string builder_import_name(int32_t id) {
  if (const ElementName* n = element_by_id(id)) return n->name;
  return "@" + std::to_string(id);
}

// Import names may hold any byte: printable ASCII stands as it is, the rest as \xHH.
std::string quote_bytes(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string q = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') q += '\\', q += char(c);
    else if (c >= 32 && c < 127) q += char(c);
    else q += "\\x", q += hex[c >> 4], q += hex[c & 15];
  }
  return q + "\"";
}

struct Decompiler {
  const ProgramImage& img;
  std::string media_stem;
  std::vector<MediaFile>* media_files = nullptr;
  TreeShape g, l, p;
  // Per element of each array: whether an element above it is switched off.
  std::vector<char> g_below_off, l_below_off, p_below_off;
  std::string out;
  std::string error;  // the first element that cannot be written
  int unprefixed_block = -1;

  enum Array { kGlobalArr, kLocalArr, kProgramArr };
  const std::vector<Element>& arr_of(Array a) const { return a == kGlobalArr ? img.global : a == kLocalArr ? img.local : img.program; }
  const TreeShape& shape_of(Array a) const { return a == kGlobalArr ? g : a == kLocalArr ? l : p; }
  static const char* arr_name(Array a) { return a == kGlobalArr ? "GLOBAL" : a == kLocalArr ? "LOCAL" : "PROGRAM"; }

  // Names. Variable and function names are unique across the whole program, and lists
  // have names of their own kind, so a name means one thing wherever it stands.
  std::set<std::string> used, used_lists;
  std::map<int32_t, std::string> gvar, lvar;    // variables: element index -> name
  std::map<int32_t, std::string> glist, llist;  // lists
  std::set<int32_t> gnamed_by_caption, lnamed_by_caption;  // the name is the caption too
  std::map<int32_t, std::string> function_name;  // LOCAL definition -> name ("" for a title)
  std::map<int32_t, int32_t> first_declaration;  // LOCAL definition -> GLOBAL index calls use
  std::vector<int32_t> def_of_local;             // LOCAL element -> its definition
  std::vector<int32_t> def_roots;
  std::vector<int32_t> body_of;  // definition k -> its body in PROGRAM
  bool detached = false;         // bodies stand out of the definitions' order
  std::set<int32_t> referenced_lists_g, referenced_lists_l;
  std::set<int32_t> called_defs;
  bool declarations_placed = false;
  std::map<std::pair<Array, int32_t>, int32_t> raw_data;  // data index written outright
  std::set<int32_t> owners;                              // GLOBAL variables others share
  std::map<int32_t, int32_t> alias_target;               // owner -> its entry when rebuilt

  void cannot(Array a, int32_t i, const std::string& why) {
    if (error.empty()) error = std::string(arr_name(a)) + " element " + std::to_string(i) + ": " + why;
  }

  size_t text_count() const {
    size_t n = 0;
    for (const LanguageBlock& b : img.languages) n = std::max(n, b.texts.size());
    return n;
  }
  bool text_in_range(int32_t k) const { return k >= 0 && size_t(k) < text_count(); }

  std::string text_utf8(int block, int32_t k) {
    if (block < 0 || block >= int(img.languages.size())) return "";
    const LanguageBlock& b = img.languages[size_t(block)];
    if (k < 0 || size_t(k) >= b.texts.size()) return "";
    return code_page_to_utf8(b.texts[size_t(k)], b.code_page);
  }

  std::string text_literal(int32_t k) {
    std::string s = quote_text(text_utf8(unprefixed_block, k));
    for (int b = 0; b < int(img.languages.size()); ++b) {
      if (b == unprefixed_block) continue;
      if (k >= 0 && size_t(k) < img.languages[size_t(b)].texts.size() && !img.languages[size_t(b)].texts[size_t(k)].empty())
        s += " | " + std::to_string(img.languages[size_t(b)].id) + ":" + quote_text(text_utf8(b, k));
    }
    return s;
  }

  // The caption as a name, when writing the name alone gives the caption back: a plain
  // name in the unprefixed language, empty in every other.
  std::string caption_as_name(int32_t caption) {
    if (!text_in_range(caption) || unprefixed_block < 0) return "";
    for (int b = 0; b < int(img.languages.size()); ++b)
      if (b != unprefixed_block && size_t(caption) < img.languages[size_t(b)].texts.size() &&
          !img.languages[size_t(b)].texts[size_t(caption)].empty())
        return "";
    std::string s = text_utf8(unprefixed_block, caption);
    if (!plain_name(s) || s.find('.') != std::string::npos || element_by_name(s) || variable_type_by_keyword(s))
      return "";
    return s;
  }

  std::string fresh(std::set<std::string>& taken, const std::string& kind, int32_t index) {
    std::string base = kind + "_" + std::to_string(index), name = base;
    for (int k = 2; taken.count(name) || element_by_name(name); ++k) name = base + "_" + std::to_string(k);
    taken.insert(name);
    return name;
  }

  // A name for element i: its caption when that serves, else a generated one.
  std::string name_for(std::set<std::string>& taken, int32_t caption, const std::string& kind, int32_t index,
                       bool& by_caption) {
    std::string want = caption_as_name(caption);
    by_caption = !want.empty() && !taken.count(want);
    if (by_caption) {
      taken.insert(want);
      return want;
    }
    return fresh(taken, kind, index);
  }

  void line(int depth, const std::string& s) {
    out.append(size_t(depth) * 2, ' ');
    out += s;
    out += '\n';
  }

  // ---- the shape the builder gives ----

  // Flags the builder gives element i from the written form alone: the tree's own
  // bits, `off` for 0x10 and what lies inside a switched-off element, and `bits`.
  int32_t builder_flags(Array a, int32_t i) const {
    const TreeShape& t = shape_of(a);
    const std::vector<Element>& arr = arr_of(a);
    int32_t f = arr[size_t(i)].flags & ~(kHasChildren | kHasNext | kInsideSwitchedOff);
    if (t.size[size_t(i)] > 1) f |= kHasChildren;
    const int32_t parent = t.parent[size_t(i)];
    const int32_t end = parent < 0 ? int32_t(arr.size()) : parent + t.size[size_t(parent)];
    if (i + t.size[size_t(i)] < end) f |= kHasNext;
    const std::vector<char>& below_off = a == kGlobalArr ? g_below_off : a == kLocalArr ? l_below_off : p_below_off;
    if (below_off[size_t(i)]) f |= kInsideSwitchedOff;
    return f;
  }

  // Which elements lie below a switched-off one, in one pass (parents come first).
  static std::vector<char> below_switched_off(const std::vector<Element>& arr, const TreeShape& t) {
    std::vector<char> below(arr.size(), 0);
    for (size_t i = 0; i < arr.size(); ++i) {
      const int32_t q = t.parent[i];
      if (q >= 0) below[i] = below[size_t(q)] || (arr[size_t(q)].flags & kSwitchedOff);
    }
    return below;
  }

  // A standard element as the builder makes it.
  static Element standard(int32_t id) {
    Element e;
    e.id = id;
    return e;
  }

  // What the builder takes an element's caption from: nothing (`written` in attributes
  // only), the line's name (`named`: the caption unless attributes say otherwise), the name
  // that is the caption already (`name_is_caption`), or the line's text (`head`).
  enum class Caption { written, named, name_is_caption, head };

  // Attributes that turn the builder's element `want` (what the line says without
  // attributes) into element i.
  std::string attributes(Array a, int32_t i, const Element& want, Caption caption) {
    const Element& e = arr_of(a)[size_t(i)];
    std::string s;
    if (e.flags & kSwitchedOff) s += " off";
    const int32_t bits = e.flags & ~(kHasChildren | kHasNext | kSwitchedOff | kInsideSwitchedOff);
    if (bits) s += " bits=" + std::to_string(bits);
    if (builder_flags(a, i) != e.flags) s += " flags=" + std::to_string(e.flags);
    if (e.icon != -1) s += " icon=" + std::to_string(e.icon);
    if ((caption == Caption::written || caption == Caption::named) && e.caption != -1) {
      s += " caption=" + caption_form(e.caption);
    } else if (caption == Caption::named && e.caption == -1) {
      s += " nocaption";
    }
    if (want.id != e.id) s += " id=" + std::to_string(e.id);
    if (e.ref_block == kRefStandard) {
      // A standard element's reference is its IMPORT name.
      const bool inside = e.ref_index >= 0 && size_t(e.ref_index) < img.imports.size();
      if (want.ref_block != kRefStandard || !inside) s += " ref=0:-1";
      if (inside && (want.ref_block != kRefStandard || img.imports[size_t(e.ref_index)] != builder_import_name(want.id)))
        s += " import=" + quote_bytes(img.imports[size_t(e.ref_index)]);
    } else if (e.ref_block != want.ref_block || e.ref_index != want.ref_index) {
      s += " ref=" + std::to_string(e.ref_block) + ":" + std::to_string(e.ref_index);
    }
    if (auto r = raw_data.find({a, i}); r != raw_data.end()) {
      s += " data=" + std::to_string(e.data_block) + ":" + std::to_string(r->second);
    } else if (e.data_block != want.data_block || e.data_index != want.data_index) {
      const int typed = typed_buffer(a == kProgramArr, e);
      const bool by_value = typed == kRealBuffer || typed == kTextBuffer || typed == kBoolBuffer;
      const std::string v = by_value && e.data_index >= 0 ? value_of(typed, e.data_index) : "";
      const int32_t index = !v.empty() ? 0 : by_value && e.data_index >= 0 ? outside_index(typed, e.data_index) : e.data_index;
      if (v.empty() || e.data_block != want.data_block) s += " data=" + std::to_string(e.data_block) + ":" + std::to_string(index);
      if (!v.empty()) s += " value=" + v;  // a new entry of that value
    }
    return s.empty() ? "" : " {" + s.substr(1) + "}";
  }

  // Indexes past the end of the REAL, TEXT or BOOL buffer reach what loading and
  // compiling append there, which is the same in the rebuilt program: they keep their
  // distance from the end of the buffer, whose length the first pass finds out.
  int32_t rebuilt_reals = -1, rebuilt_texts = -1, rebuilt_bools = -1;
  bool needs_counts = false;

  // A function line's definition takes the data index the builder gives it (its body's in
  // PROGRAM). When the element's id makes that index a value of
  // the TEXT, REAL or BOOL buffer (a definition with a variable's id), the rebuilt program
  // must hold the same value there, and an index past the buffer must lie as far past the
  // rebuilt one: values of the original start the rebuilt buffers (`texts`, `reals`,
  // `logics` in the program section). `pinned` is the highest index inside its buffer
  // this pass found, `pinned_past` the LOCAL element whose index lies past it (-1: none);
  // `leading` is how many values this pass writes.
  std::array<int32_t, 3> pinned{-1, -1, -1}, pinned_past{-1, -1, -1}, leading{0, 0, 0};

  int64_t value_count(int slot) const {
    return slot == 0 ? int64_t(text_count()) : slot == 1 ? int64_t(img.reals.size()) : int64_t(img.bools.size());
  }

  void pin_value(Array a, int32_t i) {
    const Element& e = arr_of(a)[size_t(i)];
    const int typed = typed_buffer(a == kProgramArr, e);
    const int slot = typed == kTextBuffer ? 0 : typed == kRealBuffer ? 1 : typed == kBoolBuffer ? 2 : -1;
    if (slot < 0 || e.data_index < 0) return;
    if (e.data_index >= value_count(slot)) pinned_past[size_t(slot)] = i;
    else pinned[size_t(slot)] = std::max(pinned[size_t(slot)], e.data_index);
  }

  void leading_values() {
    if (leading[0] > 0) {
      line(1, "texts");
      for (int32_t k = 0; k < leading[0]; ++k) line(2, text_literal(k));
    }
    if (leading[1] > 0) {
      line(1, "reals");
      for (int32_t k = 0; k < leading[1]; ++k) line(2, format_double(img.reals[size_t(k)]));
    }
    if (leading[2] > 0) {
      line(1, "logics");
      for (int32_t k = 0; k < leading[2]; ++k) line(2, img.bools[size_t(k)] ? "true" : "false");
    }
  }

  int32_t outside_index(int buffer, int32_t k) {
    needs_counts = true;
    const int64_t count = buffer == kRealBuffer ? int64_t(img.reals.size()) : buffer == kBoolBuffer ? int64_t(img.bools.size()) : int64_t(text_count());
    const int32_t rebuilt = buffer == kRealBuffer ? rebuilt_reals : buffer == kBoolBuffer ? rebuilt_bools : rebuilt_texts;
    const int64_t n = int64_t(k) - count + rebuilt;
    if (rebuilt >= 0 && n > INT32_MAX) cannot(kProgramArr, 0, "a value index lies too far past its buffer");
    return rebuilt < 0 ? -2 : int32_t(n);
  }

  // A caption: its text, or where it points when the program has no such text.
  std::string caption_form(int32_t k) {
    if (text_in_range(k)) return text_literal(k);
    return "#" + std::to_string(k < 0 ? k : outside_index(kTextBuffer, k));
  }

  // A value of the REAL, TEXT or BOOL buffer in source form, "" when it has none.
  std::string value_of(int buffer, int32_t k) {
    if (buffer == kRealBuffer && size_t(k) < img.reals.size()) return format_double(img.reals[size_t(k)]);
    if (buffer == kBoolBuffer && size_t(k) < img.bools.size()) return img.bools[size_t(k)] ? "true" : "false";
    if (buffer == kTextBuffer && text_in_range(k)) return text_literal(k);
    return "";
  }

  // ---- names ----

  static bool is_variable_type(int32_t id) { return variable_type_by_id(id) != nullptr; }

  // Element i of a declaration array is written as a declaration (not as a raw line).
  bool declared_variable(const Element& e) const { return is_variable_type(e.id) && e.ref_block == kRefStandard; }
  bool declared_list(const Element& e) const { return e.id == kListId && e.ref_block == kRefStandard; }

  // Walks the declarations of one scope as the decompiler writes them, calling `f` for
  // each variable and list written as a declaration.
  template <class F>
  void each_declaration(Array a, int32_t i, F&& f) {
    const Element& e = arr_of(a)[size_t(i)];
    if (declared_variable(e)) {
      f(i);
    } else if (declared_list(e)) {
      f(i);
      for (int32_t c : children_of(shape_of(a), i)) each_declaration(a, c, f);
    }
  }

  void name_scope(Array a, const std::vector<int32_t>& tops, std::set<std::string>& used) {
    auto& vars = a == kGlobalArr ? gvar : lvar;
    auto& lists = a == kGlobalArr ? glist : llist;
    auto& by_caption = a == kGlobalArr ? gnamed_by_caption : lnamed_by_caption;
    const auto& referenced = a == kGlobalArr ? referenced_lists_g : referenced_lists_l;
    for (int32_t top : tops)
      each_declaration(a, top, [&](int32_t i) {
        const Element& e = arr_of(a)[size_t(i)];
        bool caption_name = false;
        if (e.id == kListId) {
          if (caption_as_name(e.caption).empty() && !referenced.count(i)) return;
          lists[i] = name_for(used_lists, e.caption, "list", i, caption_name);
        } else {
          vars[i] = name_for(used, e.caption, variable_type_by_id(e.id)->keyword, i, caption_name);
        }
        if (caption_name) by_caption.insert(i);
      });
  }

  // The declarations directly inside a definition (through iparam and oparam).
  std::vector<int32_t> definition_tops(int32_t def) {
    std::vector<int32_t> tops;
    for (int32_t c : children_of(l, def)) {
      const Element& e = img.local[size_t(c)];
      if ((e.id == kIparamId || e.id == kOparamId) && e.ref_block == kRefStandard)
        for (int32_t d : children_of(l, c)) tops.push_back(d);
      else
        tops.push_back(c);
    }
    return tops;
  }

  bool is_declaration_of(int32_t gi, int32_t def) const {
    const Element& e = img.global[size_t(gi)];
    return g.parent[size_t(gi)] == -1 && e.id == kFunctionId && e.ref_block == kRefStandard && e.data_block == kLocalBuffer &&
           e.data_index == def;
  }

  void name_everything() {
    def_roots = roots_of(l);
    def_of_local.assign(img.local.size(), -1);
    for (int32_t d : def_roots)
      for (int32_t k = d; k < d + l.size[size_t(d)]; ++k) def_of_local[size_t(k)] = d;
    for (size_t i = 0; i < img.program.size(); ++i) {
      const Element& e = img.program[i];
      if (e.id >= kListSizeId && e.id <= kListStepId) (e.ref_block == kRefGlobal ? referenced_lists_g : referenced_lists_l).insert(e.ref_index);
      if (e.id == kFunctionId && e.ref_block == kRefGlobal && e.ref_index >= 0 && size_t(e.ref_index) < img.global.size())
        called_defs.insert(img.global[size_t(e.ref_index)].data_index);
      if (e.id == kFunctionId && e.ref_block == kRefLocal && p.parent[i] != -1) called_defs.insert(e.ref_index);
    }
    declarations_placed = !declarations_in_builder_order() || !declarations_as_built();
    plan_bodies();
    std::vector<int32_t> gtops;
    for (int32_t r : roots_of(g)) gtops.push_back(r);
    name_scope(kGlobalArr, gtops, used);
    for (int32_t d : def_roots) {
      const Element& e = img.local[size_t(d)];
      bool by_caption = false;
      std::string want = caption_as_name(e.caption);
      if (!want.empty() && !used.count(want)) {
        used.insert(want);
        function_name[d] = want;
      } else if (text_in_range(e.caption) && !called_defs.count(d) && !declarations_placed && !detached) {
        function_name[d] = "";  // named by its title
      } else {
        function_name[d] = name_for(used, -1, "function", d, by_caption);
      }
    }
    // Locals of different functions may share a name: only the arguments of a call
    // look among the callee's locals first, so a caller's local standing as an argument
    // must not bear a name of the callee's.
    std::map<int32_t, std::set<std::string>> local_names;
    for (int32_t d : def_roots) {
      local_names[d] = used;
      name_scope(kLocalArr, definition_tops(d), local_names[d]);
    }
    for (size_t i = 0; i < img.program.size(); ++i) {
      const Element& e = img.program[i];
      int32_t callee = -1;
      if (e.id == kFunctionId && e.ref_block == kRefGlobal && e.ref_index >= 0 && size_t(e.ref_index) < img.global.size() &&
          img.global[size_t(e.ref_index)].data_block == kLocalBuffer)
        callee = img.global[size_t(e.ref_index)].data_index;
      if (e.id == kFunctionId && e.ref_block == kRefLocal) callee = e.ref_index;
      if (!local_names.count(callee)) continue;
      for (int32_t c : children_of(p, int32_t(i))) {
        const Element& ce = img.program[size_t(c)];
        if (ce.ref_block != kRefLocal) continue;
        auto it = lvar.find(ce.ref_index);
        if (it == lvar.end() || def_of_local[size_t(ce.ref_index)] == callee || !local_names[callee].count(it->second)) continue;
        const int32_t owner = def_of_local[size_t(ce.ref_index)];
        it->second = fresh(local_names[owner], variable_type_by_id(img.local[size_t(ce.ref_index)].id)->keyword, ce.ref_index);
        local_names[callee].insert(it->second);
        lnamed_by_caption.erase(ce.ref_index);
      }
    }
  }

  // ---- declarations ----

  std::string initial_value(Array a, int32_t i, const VariableType& t, Element& want) {
    const Element& e = arr_of(a)[size_t(i)];
    want.data_block = t.buffer;
    want.data_index = e.data_index;
    const int32_t k = e.data_index;
    if (raw_data.count({a, i}) || e.data_block != t.buffer) {
      // Anything but the element's own block (which may be -2 itself): data= and value= follow.
      want.data_block = ~e.data_block;
      return "";
    }
    switch (t.buffer) {
      case kRealBuffer:
        if (k >= 0 && size_t(k) < img.reals.size()) return " = " + format_double(img.reals[size_t(k)]);
        break;
      case kTextBuffer:
        if (text_in_range(k)) return " = " + text_literal(k);
        break;
      case kBoolBuffer:
        if (k >= 0 && size_t(k) < img.bools.size()) return img.bools[size_t(k)] ? " = true" : " = false";
        break;
      default:
        if (e.data_block == t.buffer) return " = " + std::to_string(k);
        want.data_block = ~e.data_block;  // never the element's: data= follows
        return "";
    }
    if (k >= 0) raw_data[{a, i}] = outside_index(t.buffer, k);
    want.data_block = ~e.data_block;
    return "";
  }

  // Children of a declaration as the builder makes them: a sprite's seven properties.
  bool default_children(Array a, int32_t i) {
    const std::vector<int32_t> kids = children_of(shape_of(a), i);
    if (arr_of(a)[size_t(i)].id != kSpriteId) return kids.empty();
    if (kids.size() != 7) return false;
    for (int k = 0; k < 7; ++k) {
      const int32_t c = kids[size_t(k)];
      if (children_of(shape_of(a), c).size() != 0 || !attributes(a, c, standard(kSpritePropertyIds[k]), Caption::written).empty())
        return false;
    }
    return true;
  }

  void raw_line(Array a, int32_t i, int depth) {
    const Element& e = arr_of(a)[size_t(i)];
    Element want = standard(std::max(e.id, 0));
    line(depth, "@" + std::to_string(want.id) + attributes(a, i, want, Caption::written));
    for (int32_t c : children_of(shape_of(a), i)) raw_line(a, c, depth + 1);
  }

  // The literal characters below element i, when they are plain ones the builder writes.
  bool plain_literal(Array a, int32_t i, std::string& lit) {
    lit.clear();
    for (int32_t c : children_of(shape_of(a), i)) {
      const Element& ce = arr_of(a)[size_t(c)];
      if (!is_literal_char(ce.id) || shape_of(a).size[size_t(c)] != 1 ||
          !attributes(a, c, standard(ce.id), Caption::written).empty())
        return false;
      lit += literal_char(ce.id);
    }
    return number_token(lit);
  }

  void declaration(Array a, int32_t i, int depth) {
    const Element& e = arr_of(a)[size_t(i)];
    const auto& vars = a == kGlobalArr ? gvar : lvar;
    const auto& lists = a == kGlobalArr ? glist : llist;
    const auto& by_caption = a == kGlobalArr ? gnamed_by_caption : lnamed_by_caption;
    if (declared_variable(e)) {
      const VariableType& t = *variable_type_by_id(e.id);
      Element want = standard(e.id);
      // A value the form cannot state as a value is given outright as data=.
      std::string value = initial_value(a, i, t, want);
      std::string attrs = attributes(a, i, want, by_caption.count(i) ? Caption::name_is_caption : Caption::named);
      if (e.id == kSpriteId && shape_of(a).size[size_t(i)] == 1)
        attrs = attrs.empty() ? " {noproperties}" : attrs.substr(0, attrs.size() - 1) + " noproperties}";
      line(depth, std::string(t.keyword) + " " + vars.at(i) + value + attrs);
      if (!default_children(a, i)) {
        for (int32_t c : children_of(shape_of(a), i)) raw_line(a, c, depth + 1);
      }
      return;
    }
    if (declared_list(e)) {
      auto it = lists.find(i);
      const bool named = it != lists.end();
      line(depth, "list" + (named ? " " + it->second : std::string()) +
                      attributes(a, i, standard(kListId), !named ? Caption::written : by_caption.count(i) ? Caption::name_is_caption : Caption::named));
      for (int32_t c : children_of(shape_of(a), i)) {
        const Element& ce = arr_of(a)[size_t(c)];
        std::string lit;
        if (ce.id == kListSizeId && ce.ref_block == kRefStandard && plain_literal(a, c, lit)) {
          line(depth + 1, "size " + lit + attributes(a, c, standard(ce.id), Caption::written));
        } else if ((ce.id == kListIndexId || ce.id == kListStepId) && ce.ref_block == kRefStandard && ce.data_block == kRealBuffer &&
                   ce.data_index >= 0 && size_t(ce.data_index) < img.reals.size() && shape_of(a).size[size_t(c)] == 1) {
          Element want = standard(ce.id);
          want.data_block = ce.data_block, want.data_index = ce.data_index;
          line(depth + 1, std::string(ce.id == kListIndexId ? "index " : "step ") + format_double(img.reals[size_t(ce.data_index)]) +
                              attributes(a, c, want, Caption::written));
        } else {
          declaration(a, c, depth + 1);
        }
      }
      return;
    }
    raw_line(a, i, depth);
  }

  // ---- statements ----

  struct Head {
    std::string token;
    Element want;           // what the builder makes of the token
    Caption caption = Caption::written;
    bool leaf = false;      // a number or text token: no children of its own
    int32_t callee = -1;    // definition whose parameters the children may name
  };

  Head head(int32_t i, int32_t def, int32_t callee) {
    const Element& e = img.program[size_t(i)];
    Head h;
    h.want = standard(e.id);
    std::string lit;
    if (e.id == kNumId && e.ref_block == kRefStandard && p.size[size_t(i)] > 1 && plain_literal(kProgramArr, i, lit)) {
      h.token = lit, h.leaf = true;
      return h;
    }
    if (e.id == kTextConstId && e.ref_block == kRefStandard && p.size[size_t(i)] == 1 && text_in_range(e.caption)) {
      h.token = text_literal(e.caption), h.leaf = true, h.caption = Caption::head;
      return h;
    }
    auto resolved = [&](const std::string& token, int32_t block, int32_t index) {
      h.token = token;
      h.want.ref_block = block, h.want.ref_index = index;
    };
    const bool in_global = e.ref_block == kRefGlobal && e.ref_index >= 0 && size_t(e.ref_index) < img.global.size();
    const bool in_local = e.ref_block == kRefLocal && e.ref_index >= 0 && size_t(e.ref_index) < img.local.size();
    if (e.id >= kListSizeId && e.id <= kListStepId && (in_global || in_local)) {
      const auto& lists = in_global ? glist : llist;
      auto it = lists.find(e.ref_index);
      if (it != lists.end() && (in_global || def_of_local[size_t(e.ref_index)] == def)) {
        resolved(it->second + (e.id == kListSizeId ? ".size" : e.id == kListIndexId ? ".index" : ".step"), e.ref_block, e.ref_index);
        return h;
      }
    }
    if (int k = sprite_property_slot(e.id); k >= 0 && (in_global || in_local) && e.ref_index - 1 - k >= 0) {
      const int32_t s = e.ref_index - 1 - k;
      const auto& vars = in_global ? gvar : lvar;
      auto it = vars.find(s);
      if (it != vars.end() && arr_of(in_global ? kGlobalArr : kLocalArr)[size_t(s)].id == kSpriteId &&
          (in_global || def_of_local[size_t(s)] == def)) {
        resolved(it->second + "." + kSpritePropertyNames[k], e.ref_block, e.ref_index);
        return h;
      }
    }
    if (is_variable_type(e.id) && (in_global || in_local)) {
      const auto& vars = in_global ? gvar : lvar;
      auto it = vars.find(e.ref_index);
      const Element& target = arr_of(in_global ? kGlobalArr : kLocalArr)[size_t(e.ref_index)];
      if (it != vars.end() && target.id == e.id &&
          (in_global || def_of_local[size_t(e.ref_index)] == def || def_of_local[size_t(e.ref_index)] == callee)) {
        resolved(it->second, e.ref_block, e.ref_index);
        return h;
      }
    }
    if (e.id == kFunctionId && in_global) {
      const Element& decl = img.global[size_t(e.ref_index)];
      auto f = function_name.find(decl.data_index);
      if (decl.data_block == kLocalBuffer && f != function_name.end() && !f->second.empty() &&
          first_declaration.count(decl.data_index) && first_declaration[decl.data_index] == e.ref_index) {
        resolved(f->second, e.ref_block, e.ref_index);
        h.callee = decl.data_index;
        return h;
      }
    }
    if (e.id == kFunctionId && in_local) {
      auto f = function_name.find(e.ref_index);
      if (f != function_name.end() && !f->second.empty()) {
        resolved(f->second + " {bare}", e.ref_block, e.ref_index);
        h.callee = e.ref_index;
        return h;
      }
    }
    if (e.ref_block == kRefStandard && e.id >= 0) {
      const ElementName* n = element_by_id(e.id);
      h.token = n && plain_name(n->name) ? n->name : "@" + std::to_string(e.id);
      return h;
    }
    h.want.id = std::max(e.id, 0);  // a negative id follows as id=
    h.token = "@" + std::to_string(h.want.id);  // its reference follows as ref=
    return h;
  }

  // " {bare}" rides on the token; the element's own attributes join it.
  static std::string join(const std::string& token, const std::string& attrs) {
    const std::string bare = " {bare}";
    if (token.size() > bare.size() && token.ends_with(bare)) {
      std::string t = token.substr(0, token.size() - bare.size());
      return attrs.empty() ? token : t + " {bare " + attrs.substr(2);
    }
    return token + attrs;
  }

  std::string attrs_of(int32_t i, const Head& h) { return attributes(kProgramArr, i, h.want, h.caption); }

  bool is_variable_ref(const Element& e) { return is_variable_type(e.id) && e.ref_block != kRefStandard; }

  // The whole subtree on one line, "(head args...)" style, or "" when some element of it
  // carries attributes or the line would grow long: longer than `most` characters. A
  // form is given up as soon as it is too long, so that a deep tree is not written out
  // whole at every level only to be thrown away.
  std::string inline_form(int32_t i, int32_t def, int32_t callee, bool outer_parens, int64_t most) {
    if (most < 1) return "";
    Head h = head(i, def, callee);
    if (!attrs_of(i, h).empty() || h.token.ends_with("}")) return "";
    if (h.leaf || p.size[size_t(i)] == 1) return int64_t(h.token.size()) <= most ? h.token : "";
    std::string s = h.token;
    const int64_t parens = outer_parens ? 2 : 0;
    for (int32_t c : children_of(p, i)) {
      // Within this line's 72 characters and what the caller takes.
      const int64_t room = std::min(72 - int64_t(s.size()), most - parens - int64_t(s.size()) - 1);
      std::string f = inline_form(c, def, h.callee, true, room);
      if (f.empty() || s.size() + f.size() > 72) return "";
      s += " " + f;
    }
    std::string form = outer_parens ? "(" + s + ")" : s;
    return int64_t(form.size()) <= most ? form : "";
  }

  // A statement's line takes its operands inline while it stays shorter than this.
  static constexpr int64_t kStatementWidth = 90;

  // A statement's line, then the lines of the children that did not fit on it, one level
  // deeper. The recursion holds only what it needs between levels, the line's work being
  // done in a routine of its own: a deep tree must fit the web build's stack.
  void statement(int32_t i, int32_t def, int32_t callee, int depth) {
    int32_t child_callee = -1;
    const std::vector<int32_t> rest = statement_line(i, def, callee, depth, child_callee);
    for (int32_t c : rest) statement(c, def, child_callee, depth + 1);
  }

  // Writes the line of statement `i` and returns the children left for lines of their own
  // (with the callee they are read for in `child_callee`).
  [[gnu::noinline]] std::vector<int32_t> statement_line(int32_t i, int32_t def, int32_t callee, int depth,
                                                        int32_t& child_callee) {
    const Element& e = img.program[size_t(i)];
    Head h = head(i, def, callee);
    child_callee = h.callee;
    const std::string attrs = attrs_of(i, h);
    if (h.leaf || p.size[size_t(i)] == 1) {
      line(depth, join(h.token, attrs));
      return {};
    }
    // Assignments read as "x = value".
    const bool property = h.want.ref_block != kRefStandard && h.token.find('.') != std::string::npos;
    std::string s = h.token.ends_with("}") ? "" : h.token + (is_variable_ref(e) || property ? " =" : "");
    std::vector<int32_t> rest;
    const ElementName* own = e.ref_block == kRefStandard ? element_by_id(e.id) : nullptr;
    const bool own_part = own && (own->kinds & element_kind::part);
    for (int32_t c : children_of(p, i)) {
      const Element& ce = img.program[size_t(c)];
      const ElementName* en = ce.ref_block == kRefStandard ? element_by_id(ce.id) : nullptr;
      bool part = en && (en->kinds & element_kind::part);  // named parts read best on lines of their own
      // Statements inside a block part (then, while_body, ...) go on lines of their own too.
      bool statement_like = (is_variable_ref(ce) && p.size[size_t(c)] > 1) ||
                            (en && (en->kinds & element_kind::statement) && !(en->kinds & element_kind::expression)) ||
                            (ce.id == kFunctionId && e.ref_block == kRefStandard);
      std::string f;
      if (!s.empty() && rest.empty() && !part && !(statement_like && own_part)) {
        std::vector<int32_t> gk = children_of(p, c);
        Head ch = head(c, def, h.callee);
        if (h.callee >= 0 && is_variable_ref(ce) && gk.size() == 1 && attrs_of(c, ch).empty() && !ch.token.ends_with("}") &&
            lvar.count(ce.ref_index) && ce.ref_block == kRefLocal && def_of_local[size_t(ce.ref_index)] == h.callee) {
          std::string v = inline_form(gk[0], def, -1, true, kStatementWidth);
          if (!v.empty()) f = ch.token + "=" + v;  // an argument: parameter=value
        } else {
          f = inline_form(c, def, h.callee, true, kStatementWidth);
        }
      }
      if (!f.empty() && s.size() + f.size() < kStatementWidth) s += " " + f;
      else rest.push_back(c);
    }
    line(depth, s.empty() ? join(h.token, attrs) : s + attrs);
    return rest;
  }

  // ---- functions ----

  // How the builder lays GLOBAL out without `function` lines: declarations of every
  // definition in order, after the variables.
  bool declarations_in_builder_order() {
    std::vector<int32_t> roots = roots_of(g), decls;
    for (int32_t r : roots)
      if (img.global[size_t(r)].id == kFunctionId && img.global[size_t(r)].data_block == kLocalBuffer) decls.push_back(r);
    if (decls.size() != def_roots.size() || roots.size() < decls.size()) return false;
    for (size_t k = 0; k < decls.size(); ++k) {
      const int32_t r = roots[roots.size() - decls.size() + k];
      if (decls[k] != r || !is_declaration_of(r, def_roots[k]) || g.size[size_t(r)] != 1) return false;
    }
    return true;
  }

  // The declarations say what the function lines say of them.
  bool declarations_as_built() {
    std::vector<int32_t> roots = roots_of(g);
    for (size_t k = 0; k < def_roots.size(); ++k) {
      const int32_t r = roots[roots.size() - def_roots.size() + k];
      const Element& e = img.global[size_t(r)];
      const Element& d = img.local[size_t(def_roots[k])];
      Element want = standard(kFunctionId);
      want.data_block = kLocalBuffer, want.data_index = def_roots[k];
      if (!same_caption(e.caption, d.caption) || !attributes(kGlobalArr, r, want, Caption::head).empty()) return false;
    }
    return true;
  }

  bool same_caption(int32_t a, int32_t b) const {
    return a == b || (text_in_range(a) && text_in_range(b) && same_text(a, b));
  }

  // In a GLOBAL laid out by `function` lines, a definition that none of them declares.
  bool undeclared(int32_t def) const {
    if (!declarations_placed) return false;
    for (int32_t r : roots_of(g))
      if (is_declaration_of(r, def) && g.size[size_t(r)] == 1) return false;  // a `function NAME` line
    return true;
  }

  bool is_declaration_root(int32_t r) const {
    const Element& e = img.global[size_t(r)];
    return e.id == kFunctionId && e.ref_block == kRefStandard && e.data_block == kLocalBuffer;
  }

  // The declaration `function NAME` line of GLOBAL element r.
  void declaration_line(int32_t r, int depth) {
    const Element& e = img.global[size_t(r)];
    int32_t def = def_roots.empty() ? -1 : def_roots[0];
    bool points_at_definition = false;
    for (int32_t d : def_roots)
      if (e.data_index == d) def = d, points_at_definition = true;
    auto f = function_name.find(def);
    std::string name = f != function_name.end() ? f->second : "";
    if (name.empty() || !points_at_definition || g.size[size_t(r)] > 1) {
      raw_line(kGlobalArr, r, depth);  // what no call names stands as it is
      return;
    }
    Element want = standard(kFunctionId);
    want.data_block = kLocalBuffer, want.data_index = e.data_index;
    // The caption follows the function line unless this line says otherwise.
    const Element& d = img.local[size_t(def)];
    std::string attrs = attributes(kGlobalArr, r, want, Caption::head);
    if (!same_caption(e.caption, d.caption)) {
      std::string c = e.caption == -1 ? "nocaption" : "caption=" + caption_form(e.caption);
      attrs = attrs.empty() ? " {" + c + "}" : attrs.substr(0, attrs.size() - 1) + " " + c + "}";
    }
    line(depth, "function " + name + attrs);
    if (points_at_definition && !first_declaration.count(def) && e.data_index == def) first_declaration[def] = r;
  }

  bool same_text(int32_t a, int32_t b) const {
    for (const LanguageBlock& lb : img.languages) {
      const std::string empty;
      const std::string& x = size_t(a) < lb.texts.size() ? lb.texts[size_t(a)] : empty;
      const std::string& y = size_t(b) < lb.texts.size() ? lb.texts[size_t(b)] : empty;
      if (x != y) return false;
    }
    return true;
  }

  // Which top-level element of PROGRAM is each definition's body (body_of), and whether
  // they stand out of the definitions' order (detached).
  void plan_bodies() {
    const std::vector<int32_t> roots = roots_of(p);
    std::set<int32_t> root_set(roots.begin(), roots.end()), taken_bodies;
    size_t next = 0;
    for (int32_t d : def_roots) {
      const Element& e = img.local[size_t(d)];
      if (e.data_block != kProgramBuffer || !root_set.count(e.data_index) || !taken_bodies.insert(e.data_index).second) {
        cannot(kLocalArr, d, "its body is not a top-level element of PROGRAM of its own");
        return;
      }
      body_of.push_back(e.data_index);
      while (next < roots.size() && roots[next] != e.data_index) ++next;
      if (next == roots.size()) detached = true;
      else ++next;
    }
  }

  // The body of definition k as a `body NAME` section.
  void body_section(size_t k) {
    const int32_t d = def_roots[k], body = body_of[k];
    Element root;
    root.ref_block = kRefLocal, root.ref_index = d, root.id = kFunctionId;
    line(0, "body " + function_name[d] + attributes(kProgramArr, body, root, Caption::written));
    for (int32_t s : children_of(p, body)) statement(s, d, -1, 1);
  }

  void function(size_t k, bool with_body) {
    const int32_t d = def_roots[k];
    const Element& e = img.local[size_t(d)];
    const std::string& name = function_name[d];
    Element want = standard(kFunctionId);
    want.data_block = kProgramBuffer;
    want.data_index = body_of[k];
    if (e.data_block == kProgramBuffer && e.data_index == body_of[k]) pin_value(kLocalArr, d);
    line(0, "function " + (name.empty() ? text_literal(e.caption) : name) +
                attributes(kLocalArr, d, want,
                           name.empty()                                                             ? Caption::head
                           : !caption_as_name(e.caption).empty() && caption_as_name(e.caption) == name ? Caption::name_is_caption
                                                                                                     : Caption::named) +
                (undeclared(d) ? " {undeclared}" : ""));
    for (int32_t c : children_of(l, d)) {
      const Element& ce = img.local[size_t(c)];
      if ((ce.id == kIparamId || ce.id == kOparamId) && ce.ref_block == kRefStandard) {
        line(1, std::string(ce.id == kIparamId ? "iparam" : "oparam") + attributes(kLocalArr, c, standard(ce.id), Caption::written));
        for (int32_t v : children_of(l, c)) declaration(kLocalArr, v, 2);
      } else {
        declaration(kLocalArr, c, 1);
      }
    }
    if (!with_body) return;
    const int32_t body = body_of[k];
    Element root;
    root.ref_block = kRefLocal, root.ref_index = d, root.id = kFunctionId;
    const std::string attrs = attributes(kProgramArr, body, root, Caption::written);
    const std::vector<int32_t> kids = children_of(p, body);
    if (!kids.empty() || !attrs.empty()) line(1, "do" + attrs);
    for (int32_t s : kids) statement(s, d, -1, 2);
  }

  // Variables whose value entry is a living global's are written with that global's
  // entry in the rebuilt container, which the first pass finds out (alias_target).
  void share_storage() {
    const LivingValues living = living_values(img);
    for (Array a : {kGlobalArr, kLocalArr})
      for (size_t i = 0; i < arr_of(a).size(); ++i)
        if (int32_t owner = shared_owner(img, living, a == kGlobalArr, int32_t(i)); owner >= 0) {
          auto t = alias_target.find(owner);
          raw_data[{a, int32_t(i)}] = t == alias_target.end() ? -1 : t->second;
          owners.insert(owner);
        }
  }

  // The caption that names the function defined at LOCAL root r: that of its declaration
  // in GLOBAL, or the definition's own when no declaration refers to it.
  int32_t name_caption(int32_t r) {
    for (int32_t d : roots_of(g)) {
      const Element& x = img.global[size_t(d)];
      if (x.id == kFunctionId && x.data_block == kLocalBuffer && x.data_index == r) return x.caption;
    }
    return img.local[size_t(r)].caption;
  }

  std::string run() {
    g = tree_shape(img.global);
    l = tree_shape(img.local);
    p = tree_shape(img.program);
    g_below_off = below_switched_off(img.global, g);
    l_below_off = below_switched_off(img.local, l);
    p_below_off = below_switched_off(img.program, p);
    for (size_t b = 0; b < img.languages.size(); ++b)
      if (img.languages[b].id == img.default_language && unprefixed_block < 0) unprefixed_block = int(b);
    if (unprefixed_block < 0 && !img.languages.empty()) unprefixed_block = 0;
    for (size_t b = 0; b < img.languages.size(); ++b) {
      if (img.languages[b].id < 0) error = "language block " + std::to_string(b) + " has a negative language id";
      for (size_t c = 0; c < b; ++c)
        if (img.languages[c].id == img.languages[b].id)
          error = "language blocks " + std::to_string(c) + " and " + std::to_string(b) + " are both language " +
                  std::to_string(img.languages[b].id);
    }

    // Header.
    std::string langs;
    for (const LanguageBlock& b : img.languages) {
      langs += " " + std::to_string(b.id);
      int row = language_row(b.id);
      int cp = row >= 0 ? kLanguageTable[row].code_page : 1252;
      if (b.code_page != cp) langs += ":" + std::to_string(b.code_page);
    }
    line(0, "program");
    line(1, "languages" + langs);
    line(1, "default " + std::to_string(img.default_language));
    if (img.scrambled) line(1, "scrambled");
    if (img.local.empty()) line(1, "no_functions");
    leading_values();
    if (media_files) out += decompile_media(img, media_stem, *media_files);
    if (media_files) out += decompile_music(img, media_stem, *media_files);
    if (media_files) out += decompile_sounds(img, media_stem, *media_files);

    name_everything();
    share_storage();
    if (!declarations_placed)
      for (size_t k = 0; k < def_roots.size(); ++k) first_declaration[def_roots[k]] = roots_of(g)[roots_of(g).size() - def_roots.size() + k];

    std::vector<int32_t> globals_out;
    for (int32_t r : roots_of(g))
      if (declarations_placed || !is_declaration_root(r)) globals_out.push_back(r);
    if (!globals_out.empty()) {
      line(0, "global");
      for (int32_t r : globals_out) {
        if (is_declaration_root(r)) declaration_line(r, 1);
        else declaration(kGlobalArr, r, 1);
      }
    }
    // Top-level elements of PROGRAM in order: bodies within their functions when they
    // follow the definitions' order, else as `body NAME` sections after all functions;
    // any other one stands as a `body` of its own where it lies.
    if (body_of.size() != def_roots.size()) return out;
    size_t k = 0;
    if (detached)
      for (size_t f = 0; f < def_roots.size(); ++f) function(f, false);
    for (int32_t r : roots_of(p)) {
      if (detached) {
        auto it = std::find(body_of.begin(), body_of.end(), r);
        if (it != body_of.end()) {
          body_section(size_t(it - body_of.begin()));
          continue;
        }
      } else if (k < body_of.size() && r == body_of[k]) {
        function(k++, true);
        continue;
      }
      line(0, "body");
      statement(r, -1, -1, 1);
    }
    return out;
  }

};

}  // namespace

// The source with `unchecked` in its program section (which the decompiler always writes
// first): the builder's checks are for what people write; a container of another tool may
// hold elements that the engine drops as the container's author meant.
static std::string with_unchecked(const std::string& text) {
  const std::string head = "program\n";
  if (text.compare(0, head.size(), head) != 0) return text;
  return head + "  unchecked                   # as another tool made it: velmo build does not check it\n" +
         text.substr(head.size());
}

// True when the source builds only without the checks.
static bool fails_checks(const std::string& text) {
  ProgramImage img;
  SourceError err;
  if (build_program(text, "decompiled.vsrc", img, err)) return false;
  return build_program(with_unchecked(text), "decompiled.vsrc", img, err);
}

static std::string decompile_once(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>* files,
                                  std::string& error);

static std::string decompile_twice(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>* files,
                                   std::string& error) {
  std::string text = decompile_once(img, stem, files, error);
  if (!error.empty()) return text;
  // Media sections name files that are not written yet: the checks look at the form without them.
  std::string probe_error;
  const std::string probe = files ? decompile_once(img, "", nullptr, probe_error) : text;
  return probe_error.empty() && fails_checks(probe) ? with_unchecked(text) : text;
}

// Decompiles in two passes when variables share entries: the first finds where the
// builder puts the entries they share.
static std::string decompile_once(const ProgramImage& img, const std::string& stem, std::vector<MediaFile>* files,
                            std::string& error) {
  auto first = std::unique_ptr<Decompiler>(new Decompiler{img});
  std::string text = first->run();
  // Values that function lines reach start their buffers: the first pass is made again
  // with them, so that the counts it gives the second pass hold them too. Where an index
  // lies past its buffer, the rebuilt buffer must be as long as the original: what the
  // rest of the source makes is found by building it, and original values make up the
  // difference.
  std::array<int32_t, 3> leading{};
  bool pins = false;
  for (size_t s = 0; s < 3; ++s) {
    leading[s] = first->pinned[s] + 1;
    pins = pins || first->pinned[s] >= 0 || first->pinned_past[s] >= 0;
  }
  if (first->error.empty() && pins) {
    if (first->pinned_past != std::array<int32_t, 3>{-1, -1, -1}) {
      ProgramImage rest;
      SourceError err;
      if (!build_program(with_unchecked(text), "decompiled.vsrc", rest, err)) return error = "the source does not build: " + err.text(), text;
      const int64_t made[3] = {rest.languages.empty() ? 0 : int64_t(rest.languages[0].texts.size()),
                               int64_t(rest.reals.size()), int64_t(rest.bools.size())};
      for (size_t s = 0; s < 3; ++s) {
        if (first->pinned_past[s] < 0) continue;
        const int64_t want = first->value_count(int(s)) - made[s];
        if (want < leading[s]) {
          error = "LOCAL element " + std::to_string(first->pinned_past[s]) +
                  ": its body index lies past a value buffer that the rebuilt program fills further";
          return text;
        }
        leading[s] = int32_t(want);
      }
    }
    auto again = std::unique_ptr<Decompiler>(new Decompiler{img});
    again->leading = leading;
    text = again->run();
    first = std::move(again);
  }
  std::map<int32_t, int32_t> targets;
  ProgramImage again;
  const bool second_pass = first->error.empty() && (!first->owners.empty() || first->needs_counts);
  if (second_pass) {
    SourceError err;
    if (build_program(with_unchecked(text), "decompiled.vsrc", again, err))
      for (int32_t owner : first->owners)
        if (size_t(owner) < again.global.size()) targets[owner] = again.global[size_t(owner)].data_index;
  }
  if (!second_pass && !files) {
    error = first->error;
    return text;
  }
  Decompiler second{img, stem, files};
  second.alias_target = std::move(targets);
  second.leading = first->leading;
  if (second_pass) {
    second.rebuilt_reals = int32_t(again.reals.size());
    second.rebuilt_bools = int32_t(again.bools.size());
    second.rebuilt_texts = again.languages.empty() ? 0 : int32_t(again.languages[0].texts.size());
  }
  text = second.run();
  error = second.error;
  return text;
}

std::string decompile_program(const ProgramImage& img) {
  std::string error;
  return decompile_twice(img, "", nullptr, error);
}

std::string decompile_program(const ProgramImage& img, const std::string& media_stem, std::vector<MediaFile>& files) {
  std::string error;
  return decompile_twice(img, media_stem, &files, error);
}

std::string decompile_program(const ProgramImage& img, std::string& error) {
  return decompile_twice(img, "", nullptr, error);
}

std::string rebuilt_difference(const ProgramImage& original, const std::string& source) {
  ProgramImage again;
  SourceError err;
  if (!build_program(source, "decompiled.vsrc", again, err)) return "the source does not build: " + err.text();
  again.pictures = original.pictures;
  again.maps = original.maps;
  again.backgrounds = original.backgrounds;
  again.sprites = original.sprites;
  again.sounds = original.sounds;
  again.music = original.music;
  return canonical_difference(canonical_listing(original), canonical_listing(again));
}

bool decompile_checked(const ProgramImage& img, const std::string& media_stem, std::vector<MediaFile>& files,
                       std::string& source, std::string& error) {
  source.clear();
  files.clear();
  std::string plain = decompile_program(img, error);
  if (error.empty()) {
    std::string diff = rebuilt_difference(img, plain);
    if (!diff.empty()) error = "the source form cannot hold this program: " + diff;
  }
  if (!error.empty()) return false;
  source = decompile_twice(img, media_stem, &files, error);
  return error.empty();
}

}  // namespace velmo
