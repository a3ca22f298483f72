#include "authoring/decompiler.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "authoring/builder.hpp"
#include "values/code_page_text.hpp"
#include "authoring/element_names.hpp"
#include "authoring/media_source.hpp"
#include "authoring/music_source.hpp"
#include "authoring/sound_source.hpp"
#include "authoring/source_parser.hpp"
#include "loader/tree.hpp"
#include "runtime/language.hpp"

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
  bool numeric = (s[0] >= '0' && s[0] <= '9') ||
                 (s.size() > 1 && (s[0] == '-' || s[0] == '.') && ((s[1] >= '0' && s[1] <= '9') || (s[1] == '.' && s.size() > 2)));
  return numeric;
}

std::string format_double(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Sprite property elements and their names after the sprite variable's: hero.x ...
const char* sprite_property_name(int32_t id) {
  switch (id) {
    case 250: return "x";
    case 251: return "y";
    case 252: return "dir";
    case 253: return "move";
    case 254: return "vis";
    case 636: return "phase";
    case 637: return "status";
    default: return nullptr;
  }
}

struct Decompiler {
  const ProgramImage& img;
  std::string media_stem;
  std::vector<MediaFile>* media_files = nullptr;
  TreeShape g, l, p;
  std::string out;
  int unprefixed_block = -1;

  struct Scope {
    std::map<int32_t, std::string> names;  // element index -> name
    std::set<std::string> used;
  };
  Scope globals;
  std::map<int32_t, Scope> locals;               // LOCAL definition index -> its locals
  std::map<int32_t, std::string> function_names;  // LOCAL definition index -> name ("" if by title)
  std::map<int32_t, int32_t> def_of_local;       // LOCAL element -> its definition (root)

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

  std::string caption_name(int32_t caption) { return text_utf8(unprefixed_block, caption); }

  std::string unique(Scope& s, std::string want, const char* fallback, int32_t index) {
    if (!plain_name(want)) want = std::string(fallback) + "_" + std::to_string(index);
    std::string name = want;
    for (int k = 2; s.used.count(name); ++k) name = want + "_" + std::to_string(k);
    s.used.insert(name);
    return name;
  }

  void line(int depth, const std::string& s) {
    out.append(size_t(depth) * 2, ' ');
    out += s;
    out += '\n';
  }

  std::string attributes(const Element& e, bool caption_shown) {
    std::string a;
    if (e.flags & kSwitchedOff) a += " off";
    int bits = e.flags & ~(kHasChildren | kHasNext | kSwitchedOff | kInsideSwitchedOff);
    if (bits) a += " bits=" + std::to_string(bits);
    if (e.icon >= 0) a += " icon=" + std::to_string(e.icon);
    if (e.caption >= 0 && !caption_shown) a += " caption=" + text_literal(e.caption);
    return a.empty() ? "" : " {" + a.substr(1) + "}";
  }

  // ---- declarations ----

  std::string initial_value(const Element& e) {
    const VariableType* t = variable_type_by_id(e.id);
    if (!t) return "";
    switch (t->buffer) {
      case kRealBuffer:
        return e.data_index >= 0 && size_t(e.data_index) < img.reals.size() ? format_double(img.reals[size_t(e.data_index)])
                                                                             : "0";
      case kTextBuffer: return text_literal(e.data_index);
      case kBoolBuffer:
        return e.data_index >= 0 && size_t(e.data_index) < img.bools.size() && img.bools[size_t(e.data_index)] ? "true"
                                                                                                               : "false";
      default: return std::to_string(e.data_index);
    }
  }

  void name_declarations(const std::vector<Element>& arr, const TreeShape& t, int32_t from, int32_t to, Scope& s) {
    for (int32_t i = from; i < to; ++i) {
      const Element& e = arr[size_t(i)];
      if (variable_type_by_id(e.id) && e.ref_block == kRefStandard)
        s.names[i] = unique(s, caption_name(e.caption), variable_type_by_id(e.id)->keyword, i);
      else if (e.id == kListId && e.caption >= 0 && plain_name(caption_name(e.caption)))
        s.names[i] = caption_name(e.caption);  // lists are named for their properties
    }
    (void)t;
  }

  void declaration(const std::vector<Element>& arr, const TreeShape& t, int32_t i, const Scope& s, int depth) {
    const Element& e = arr[size_t(i)];
    if (const VariableType* vt = variable_type_by_id(e.id); vt && e.ref_block == kRefStandard) {
      auto it = s.names.find(i);
      line(depth, std::string(vt->keyword) + " " + (it != s.names.end() ? it->second : "?") + " = " + initial_value(e) +
                      attributes(e, true));
      return;
    }
    if (e.id == kListId) {
      std::string head = "list";
      bool named = e.caption >= 0 && plain_name(caption_name(e.caption));
      if (named) head += " " + caption_name(e.caption);
      line(depth, head + attributes(e, named));
      for (int32_t c : children_of(t, i)) {
        const Element& ce = arr[size_t(c)];
        if (ce.id == 255) {
          std::string lit;
          for (int32_t d : children_of(t, c))
            if (is_literal_char(arr[size_t(d)].id)) lit += literal_char(arr[size_t(d)].id);
          line(depth + 1, "size " + (number_token(lit) ? lit : "1") + attributes(ce, false));
        } else if (ce.id == 256 || ce.id == 257) {
          double v = ce.data_index >= 0 && size_t(ce.data_index) < img.reals.size() ? img.reals[size_t(ce.data_index)] : 0;
          line(depth + 1, std::string(ce.id == 256 ? "index " : "step ") + format_double(v) + attributes(ce, false));
        } else {
          declaration(arr, t, c, s, depth + 1);
        }
      }
      return;
    }
    if (e.id == 53 || e.id == 54) {
      line(depth, std::string(e.id == 53 ? "iparam" : "oparam") + attributes(e, false));
      for (int32_t c : children_of(t, i)) declaration(arr, t, c, s, depth + 1);
      return;
    }
    line(depth, "# element " + std::to_string(e.id) + " has no source form here and is left out");
  }

  // ---- statements ----

  bool taken(const Scope* local, const std::string& name) {
    return (local && local->used.count(name)) || globals.used.count(name) || [&] {
      for (auto& [k, v] : function_names)
        if (v == name) return true;
      return false;
    }();
  }

  // The head token of a PROGRAM element, or "" when it needs the @id form.
  std::string head(int32_t i, const Scope* local, int32_t callee_def, bool& is_leaf_literal) {
    const Element& e = img.program[size_t(i)];
    is_leaf_literal = false;
    if (e.id == 16 && e.caption < 0) {
      std::string lit;
      bool chars_only = true;
      for (int32_t c : children_of(p, i)) {
        const Element& ce = img.program[size_t(c)];
        if (!is_literal_char(ce.id) || ce.flags & (kHasChildren | kSwitchedOff) || ce.icon >= 0 || ce.caption >= 0 ||
            (ce.flags & ~(kHasNext | kInsideSwitchedOff)) != 0)
          chars_only = false;
        else
          lit += literal_char(ce.id);
      }
      if (chars_only && number_token(lit)) {
        is_leaf_literal = true;
        return lit;
      }
    }
    if (e.id == 64 && e.caption >= 0 && !(e.flags & kHasChildren)) {
      is_leaf_literal = true;
      return text_literal(e.caption);
    }
    if ((e.id == 255 || e.id == 256 || e.id == 257) && (e.ref_block == kRefLocal || e.ref_block == kRefGlobal)) {
      const Scope* s = e.ref_block == kRefLocal ? local : &globals;
      if (s) {
        auto it = s->names.find(e.ref_index);
        if (it != s->names.end())
          return it->second + (e.id == 255 ? ".size" : e.id == 256 ? ".index" : ".step");
      }
    }
    if (const char* prop = sprite_property_name(e.id); prop && (e.ref_block == kRefLocal || e.ref_block == kRefGlobal)) {
      const bool in_local = e.ref_block == kRefLocal;
      const std::vector<Element>& arr = in_local ? img.local : img.global;
      const TreeShape& t = in_local ? l : g;
      const Scope* s = in_local ? local : &globals;
      if (s && e.ref_index >= 0 && size_t(e.ref_index) < arr.size()) {
        const int32_t parent = t.parent[size_t(e.ref_index)];
        auto it = parent >= 0 ? s->names.find(parent) : s->names.end();
        if (it != s->names.end() && arr[size_t(parent)].id == 49 && arr[size_t(e.ref_index)].id == e.id)
          return it->second + "." + prop;
      }
    }
    if (e.ref_block == kRefLocal && callee_def >= 0) {
      auto it = locals[callee_def].names.find(e.ref_index);
      if (it != locals[callee_def].names.end()) return it->second;
    }
    if (e.ref_block == kRefLocal && local) {
      auto it = local->names.find(e.ref_index);
      if (it != local->names.end()) return it->second;
    }
    if (e.ref_block == kRefGlobal && e.ref_index >= 0 && size_t(e.ref_index) < img.global.size()) {
      auto it = globals.names.find(e.ref_index);
      if (it != globals.names.end()) return it->second;
      const Element& decl = img.global[size_t(e.ref_index)];
      if (e.id == kFunctionId && decl.data_block == kLocalBuffer) {
        auto f = function_names.find(decl.data_index);
        if (f != function_names.end() && !f->second.empty()) return f->second;
      }
    }
    if (e.ref_block == kRefStandard) {
      const ElementName* n = element_by_id(e.id);
      if (n && plain_name(n->name) && !taken(local, n->name)) return n->name;
    }
    return "@" + std::to_string(e.id);
  }

  int32_t call_definition(const Element& e) {
    if (e.id == kFunctionId && e.ref_block == kRefGlobal && e.ref_index >= 0 && size_t(e.ref_index) < img.global.size() &&
        img.global[size_t(e.ref_index)].data_block == kLocalBuffer)
      return img.global[size_t(e.ref_index)].data_index;
    return -1;
  }

  static bool en_is_part(const Element& e) {
    const ElementName* n = e.ref_block == kRefStandard ? element_by_id(e.id) : nullptr;
    return n && (n->kinds & element_kind::part);
  }

  bool is_variable_ref(const Element& e) { return variable_type_by_id(e.id) && e.ref_block != kRefStandard; }

  // The whole subtree on one line, "(head args...)" style, or "" when some element of it
  // carries attributes or the line would grow long.
  std::string inline_form(int32_t i, const Scope* local, int32_t callee_def, bool outer_parens) {
    const Element& e = img.program[size_t(i)];
    bool leaf;
    std::string h = head(i, local, callee_def, leaf);
    if (!attributes(e, leaf && e.id == 64).empty()) return "";
    if (leaf || !(e.flags & kHasChildren)) return h;
    std::string s = h;
    int32_t call_def = call_definition(e);
    for (int32_t c : children_of(p, i)) {
      std::string f = inline_form(c, local, call_def, true);
      if (f.empty() || s.size() + f.size() > 72) return "";
      s += " " + f;
    }
    return outer_parens ? "(" + s + ")" : s;
  }

  void statement(int32_t i, const Scope* local, int32_t callee_def, int depth) {
    const Element& e = img.program[size_t(i)];
    bool leaf;
    std::string h = head(i, local, callee_def, leaf);
    int32_t call_def = call_definition(e);
    std::string attrs = attributes(e, leaf && e.id == 64);
    if (leaf || !(e.flags & kHasChildren)) {
      line(depth, h + attrs);
      return;
    }
    // Assignments read as "x = value".
    std::string s = h + (is_variable_ref(e) ? " =" : "");
    std::vector<int32_t> kids = children_of(p, i), rest;
    for (int32_t c : kids) {
      const Element& ce = img.program[size_t(c)];
      const ElementName* en = ce.ref_block == kRefStandard ? element_by_id(ce.id) : nullptr;
      bool part = en && (en->kinds & element_kind::part);  // named parts read best on lines of their own
      // Statements inside a block part (then, while_body, ...) go on lines of their own too.
      bool statement_like = (is_variable_ref(ce) && (ce.flags & kHasChildren)) ||
                            (en && (en->kinds & element_kind::statement) && !(en->kinds & element_kind::expression)) ||
                            (ce.id == kFunctionId && e.ref_block == kRefStandard);
      std::string f;
      if (rest.empty() && !part && !(statement_like && en_is_part(e))) {
        std::vector<int32_t> gk = children_of(p, c);
        if (call_def >= 0 && is_variable_ref(ce) && gk.size() == 1 && attributes(ce, false).empty()) {
          bool l2;
          std::string pname = head(c, local, call_def, l2);
          std::string v = inline_form(gk[0], local, -1, true);
          if (!v.empty()) f = pname + "=" + v;  // an argument: parameter=value
        } else {
          f = inline_form(c, local, call_def, true);
        }
      }
      if (!f.empty() && s.size() + f.size() < 90) s += " " + f;
      else rest.push_back(c);
    }
    line(depth, s + attrs);
    for (int32_t c : rest) statement(c, local, call_def, depth + 1);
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
    for (size_t b = 0; b < img.languages.size(); ++b)
      if (img.languages[b].id == img.default_language && unprefixed_block < 0) unprefixed_block = int(b);
    if (unprefixed_block < 0 && !img.languages.empty()) unprefixed_block = 0;

    // Header.
    std::string langs;
    for (const LanguageBlock& b : img.languages) {
      langs += " " + std::to_string(b.id);
      int row = language_row(b.id);
      int cp = row >= 0 ? kLanguageTable[row].code_page : 1252;
      if (b.code_page != cp) langs += ":" + std::to_string(b.code_page);
    }
    line(0, "program");
    if (!langs.empty()) line(1, "languages" + langs);
    line(1, "default " + std::to_string(img.default_language));
    if (img.scrambled) line(1, "scrambled");
    if (media_files) out += decompile_media(img, media_stem, *media_files);
    if (media_files) out += decompile_music(img, media_stem, *media_files);
    if (media_files) out += decompile_sounds(img, media_stem, *media_files);

    // Names: globals, then functions, then each function's locals.
    for (int32_t r : roots_of(g)) {
      const Element& e = img.global[size_t(r)];
      if (e.id == kFunctionId && e.data_block == kLocalBuffer) continue;
      name_declarations(img.global, g, r, r + g.size[size_t(r)], globals);
    }
    Scope fnames;
    for (int32_t r : roots_of(l)) {
      const Element& e = img.local[size_t(r)];
      std::string want = caption_name(name_caption(r));
      function_names[r] = (plain_name(want) || e.caption < 0 || r != 0) ? unique(fnames, want, "function", r) : "";
      for (const auto& [k, v] : globals.names)
        if (v == function_names[r]) function_names[r] = unique(fnames, function_names[r] + "_f", "function", r);
      Scope& s = locals[r];
      name_declarations(img.local, l, r + 1, r + l.size[size_t(r)], s);
    }

    std::vector<int32_t> globals_out;
    for (int32_t r : roots_of(g)) {
      const Element& e = img.global[size_t(r)];
      if (!(e.id == kFunctionId && e.data_block == kLocalBuffer)) globals_out.push_back(r);
    }
    if (!globals_out.empty()) {
      line(0, "global");
      for (int32_t r : globals_out) declaration(img.global, g, r, globals, 1);
    }

    for (int32_t r : roots_of(l)) {
      const Element& e = img.local[size_t(r)];
      const std::string& name = function_names[r];
      // The function is named by its declaration; a definition captioned otherwise keeps it.
      const int32_t named = name_caption(r);
      const bool own = named != e.caption && e.caption >= 0 && text_literal(named) != text_literal(e.caption);
      line(0, "function " + (name.empty() ? text_literal(named) : name) + attributes(e, !own));
      for (int32_t c : children_of(l, r)) declaration(img.local, l, c, locals[r], 1);
      int32_t body = e.data_block == kProgramBuffer ? e.data_index : -1;
      if (body >= 0 && size_t(body) < img.program.size() && p.parent[size_t(body)] == -1) {
        std::vector<int32_t> kids = children_of(p, body);
        if (!kids.empty()) {
          line(1, "do");
          for (int32_t s : kids) statement(s, &locals[r], -1, 2);
        }
      }
    }
    return out;
  }
};

}  // namespace

std::string decompile_program(const ProgramImage& img) {
  Decompiler d{img};
  return d.run();
}

std::string decompile_program(const ProgramImage& img, const std::string& media_stem, std::vector<MediaFile>& files) {
  Decompiler d{img, media_stem, &files};
  return d.run();
}

}  // namespace velmo
