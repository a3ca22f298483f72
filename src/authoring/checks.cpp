#include "authoring/checks.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "authoring/builder.hpp"
#include "authoring/element_names.hpp"
#include "authoring/element_signatures.hpp"
#include "loader/tree.hpp"

namespace velmo {
namespace {

using VK = ValueKind;

// The order in which `case` tries its selector's kinds (as the compiler does).
constexpr VK kCaseKinds[] = {VK::number, VK::logic,  VK::picture, VK::map,  VK::sprite,
                             VK::background, VK::music, VK::sound, VK::text};

bool is_variable_type(int32_t id) {
  switch (id) {
    case 43: case 44: case 45: case 46: case 48: case 49: case 51: case 63: case 246: return true;
  }
  return false;
}
bool is_property(int32_t id) { return (id >= 250 && id <= 254) || id == 636 || id == 637; }
bool is_list_property(int32_t id) { return id >= 255 && id <= 257; }

VK kind_of_variable(int32_t id) { return held_kind(id); }

std::string placeholder(VK k) {
  switch (k) {
    case VK::block: return "STATEMENTS";
    case VK::any:
    case VK::same: return "VALUE";
    default: {
      std::string s = value_kind_name(k);
      for (char& c : s) c = char(std::toupper((unsigned char)c));
      return s;
    }
  }
}

std::string name_of(int32_t id) {
  const ElementName* e = element_by_id(id);
  return e ? e->name : "@" + std::to_string(id);
}

// The expected form of an element, as source lines.
void part_form(const SignaturePart& p, const std::string& indent, std::string& out) {
  out += "\n" + indent + name_of(p.id);
  if (p.kind == VK::block) {
    for (const SignaturePart& q : p.parts) part_form(q, indent + "  ", out);
    out += "\n" + indent + "  STATEMENTS";
  } else {
    out += " " + placeholder(p.kind);
  }
}
std::string form_of(const std::string& name, const Signature& g) {
  std::string out = name;
  switch (g.shape) {
    case Shape::fixed:
      for (const SignatureOperand& o : g.operands)
        out += o.optional ? " [" + placeholder(o.kind) + "]" : " " + placeholder(o.kind);
      for (const SignaturePart& p : g.parts) part_form(p, "  ", out);
      break;
    case Shape::list: out += " " + placeholder(g.list_kind) + " " + placeholder(g.list_kind) + " ..."; break;
    case Shape::variable:
      if (!g.operands.empty()) out += " = " + placeholder(g.operands[0].kind);
      break;
    case Shape::call: out += " PARAMETER=VALUE ..."; break;
    case Shape::literal:
    case Shape::text: break;
  }
  return out;
}

// What an element takes, in words, for "which takes ...".
std::string takes(const Signature& g) {
  if (g.shape == Shape::list) return std::string(value_kind_noun(g.list_kind)) + " or more";
  if (g.shape == Shape::variable) return g.operands.empty() ? "nothing below it" : "one value, its new value";
  if (g.shape == Shape::call) return "only its arguments, each NAME=VALUE";
  if (!g.parts.empty()) {
    std::string s = "only its parts (";
    for (size_t k = 0; k < g.parts.size(); ++k) s += (k ? ", " : "") + name_of(g.parts[k].id);
    return s + ")";
  }
  if (g.operands.empty()) return "nothing below it";
  if (g.operands.size() == 1) return std::string(value_kind_noun(g.operands[0].kind));
  return std::to_string(g.operands.size()) + " operands";
}

struct Checker {
  const ProgramImage& img;
  const std::vector<SourcePos>& pos;
  const std::string& file;
  std::vector<std::string> lines;  // the source, for `# ok:` comments
  std::vector<SourceError>* sink = nullptr;
  TreeShape prog, local;
  std::map<int32_t, std::vector<int32_t>> owners;  // part id -> elements that take it
  std::set<int32_t> warned_copies;                  // LOCAL sprite variables already reported
  int trials = 0;                                   // > 0 while only trying whether something fits
  int32_t body = -1;                                // the function body being checked
  std::map<std::pair<int32_t, int>, bool> fitting;  // fits(), once per element and kind

  // ---- the tree ----

  const Element& el(int32_t i) const { return img.program[size_t(i)]; }
  bool absent(int32_t i) const { return element_absent(el(i)); }
  std::vector<int32_t> kids(int32_t i) const {
    std::vector<int32_t> out;
    for (int32_t k : children_of(prog, i))
      if (!absent(k)) out.push_back(k);
    return out;
  }
  // Children with groups replaced by theirs, as blocks and operand lists read them.
  void operand_kids(int32_t i, std::vector<int32_t>& out) const {
    for (int32_t k : children_of(prog, i)) {
      if (absent(k)) continue;
      if (el(k).id == kGroupId && el(k).ref_block == kRefStandard && (el(k).flags & kHasChildren)) operand_kids(k, out);
      else out.push_back(k);
    }
  }
  const SourcePos& at(int32_t i) const {
    static const SourcePos none;
    for (int32_t k = i; k >= 0; k = prog.parent[size_t(k)])
      if (size_t(k) < pos.size() && pos[size_t(k)].line > 0) return pos[size_t(k)];
    return none;
  }
  // Written on a line of its own (below its parent), not as an argument on the parent's line.
  bool own_line(int32_t i) const {
    int32_t p = prog.parent[size_t(i)];
    return p >= 0 && at(i).line > at(p).line;
  }
  std::string shown(int32_t i) const {
    std::string t = size_t(i) < pos.size() && !pos[size_t(i)].text.empty() ? pos[size_t(i)].text : name_of(el(i).id);
    return "`" + t + "`";
  }
  std::string bare(int32_t i) const {
    std::string s = shown(i);
    return s.substr(1, s.size() - 2);
  }

  // Written as `@ID`, or an id the engine does not know: the element as it stands, which
  // the compiler may drop (containers of other tools rely on that).
  bool outright(int32_t i) const {
    if (size_t(i) < pos.size() && !pos[size_t(i)].text.empty() && pos[size_t(i)].text[0] == '@') return true;
    return !element_by_id(el(i).id);
  }

  // ---- messages ----

  void error(int32_t i, const std::string& msg, const std::string& form = "") {
    if (!sink) return;
    const SourcePos& p = at(i);
    sink->push_back({file, p.line, msg, p.column, false, "", form});
  }
  void warning(int32_t i, const std::string& name, const std::string& msg, const std::string& form = "") {
    if (!sink) return;
    const SourcePos& p = at(i);
    if (silenced(p.line, name)) return;
    sink->push_back({file, p.line, msg, p.column, true, name, form});
  }
  // `# ok: NAME` (or several, with commas) in the comment of the line.
  bool silenced(int line, const std::string& name) const {
    if (line < 1 || size_t(line) > lines.size()) return false;
    const std::string& s = lines[size_t(line) - 1];
    bool quoted = false;
    size_t hash = std::string::npos;
    for (size_t k = 0; k < s.size(); ++k) {
      if (quoted && s[k] == '\\') ++k;
      else if (s[k] == '"') quoted = !quoted;
      else if (!quoted && s[k] == '#') {
        hash = k;
        break;
      }
    }
    if (hash == std::string::npos) return false;
    size_t ok = s.find("ok:", hash);
    if (ok == std::string::npos) return false;
    std::string rest = s.substr(ok + 3);
    size_t k = 0;
    while (k < rest.size()) {
      while (k < rest.size() && (rest[k] == ' ' || rest[k] == ',')) ++k;
      size_t e = k;
      while (e < rest.size() && rest[e] != ' ' && rest[e] != ',') ++e;
      if (rest.substr(k, e - k) == name) return true;
      k = e;
    }
    return false;
  }

  // ---- what an element is ----

  std::optional<Signature> signature(int32_t i, VK as) const {
    const Element& e = el(i);
    if (e.ref_block == kRefStandard && (is_variable_type(e.id) || is_property(e.id) || is_list_property(e.id)))
      return std::nullopt;  // a variable or property that names no variable
    return element_signature(e.id, as);
  }

  // The kinds the element gives as an expression, in words ("a Number or a Text").
  std::string gives(int32_t i) const {
    std::vector<std::string> nouns;
    for (const Signature& g : element_signatures(el(i).id))
      if (g.as != VK::statement) nouns.push_back(value_kind_noun(g.as));
    std::string s;
    for (size_t k = 0; k < nouns.size(); ++k) s += (k == 0 ? "" : k + 1 == nouns.size() ? " or " : ", ") + nouns[k];
    return s;
  }

  // What to say when element `i` cannot be what `want` needs. `need` says who needs it
  // ("`caption_text` needs a Text").
  void mismatch(int32_t i, VK want, const std::string& need, const std::string& owner_form) {
    const Element& e = el(i);
    const std::string me = shown(i);
    if (e.ref_block == kRefStandard && is_variable_type(e.id)) {
      error(i, "a declaration (" + me + ") cannot stand among statements: declare variables above the function's "
               "`do`, or in global",
            "function NAME\n  " + bare(i) + " NAME = VALUE\n  do\n    STATEMENTS");
      return;
    }
    if (e.ref_block == kRefStandard && is_property(e.id)) {
      std::string property;
      for (const SpriteProperty& p : kSpriteProperties)
        if (p.id == e.id) property = p.name;
      error(i, me + " is a property of a sprite variable: write it after the variable's name, as in `hero." +
                   property + "`");
      return;
    }
    if (e.ref_block == kRefStandard && is_list_property(e.id)) {
      error(i, me + " is a property of a list: write it after the list's name, as in `scores." +
                   std::string(e.id == 255 ? "size" : e.id == 256 ? "index" : "step") + "`");
      return;
    }
    std::vector<Signature> forms = element_signatures(e.id);
    if (forms.empty()) {
      auto o = owners.find(e.id);
      if (o != owners.end()) {
        std::string who;
        for (size_t k = 0; k < o->second.size() && k < 3; ++k)
          who += (k ? (k + 1 == o->second.size() || k == 2 ? " or " : ", ") : "") + ("`" + name_of(o->second[k]) + "`");
        if (o->second.size() > 3) who += " ...";
        error(i, me + " is a part of " + who + ": it belongs directly below one of them, where it is read; here "
                 "it is never used");
      } else {
        error(i, me + " cannot stand here: it is a piece of the program's structure, not a statement or a value");
      }
      return;
    }
    const bool is_statement = forms.size() == 1 && forms[0].as == VK::statement;
    if (want == VK::statement) {
      std::string hint = e.id == kFunctionId ? "" : "; use its value, as in `x = (" + bare(i) + " ...)`";
      error(i, me + " gives " + gives(i) + ", but a line of a body must be a statement: the value is never "
               "used, and the line is dropped" + hint);
      return;
    }
    if (is_statement) {
      error(i, need + ", but " + me + " is a statement: it gives no value", form_of(name_of(e.id), forms[0]));
      return;
    }
    std::string hint;
    if (want == VK::number && e.id == kTextConstId) {
      std::string t = bare(i);
      if (t.size() >= 2) t = t.substr(1, t.size() - 2);
      char* end = nullptr;
      std::strtod(t.c_str(), &end);
      if (!t.empty() && end && *end == 0) hint = ": write the number without quotes, " + t;
      else hint = ": numbers are written without quotes (7, -2.5); `" + name_of(286) + "` reads a number from a text";
    } else if (want == VK::text && e.id == kNumId) {
      hint = ": a text is written in quotes (\"" + bare(i) + "\"), and `" + name_of(287) + "` turns a number into one";
    } else if (want == VK::text && gives(i) == "a Number") {
      const std::string value = kids(i).empty() ? bare(i) : "(" + bare(i) + " ...)";
      hint = ": `" + name_of(287) + "` turns a number into one, as in `(" + name_of(287) + " " + value + ")`";
    } else if (want == VK::logic && gives(i) == "a Number") {
      hint = ": compare it to get one, as in `(" + name_of(29) + " " + bare(i) + " 1)`";
    }
    error(i, need + ", but " + me + " is " + gives(i) + hint, owner_form);
  }

  // ---- checking ----

  // Element `i` standing where `want` is needed; false when it does not fit.
  bool check_as(int32_t i, VK want, const std::string& need, const std::string& owner_form = "") {
    if (absent(i) || outright(i)) return true;
    if (want == VK::any) {
      for (VK k : kCaseKinds)
        if (fits(i, k)) return check_as(i, k, need, owner_form);
      want = VK::number;  // none fits: say why it is no Number, the first kind tried
    }
    std::optional<Signature> g = signature(i, want);
    if (!g) {
      mismatch(i, want, need, owner_form);
      return false;
    }
    switch (g->shape) {
      case Shape::fixed: check_fixed(i, *g); break;
      case Shape::list: check_list(i, *g); break;
      case Shape::variable: check_variable(i, *g); break;
      case Shape::call: check_call(i, want); break;
      case Shape::literal:
      case Shape::text: break;
    }
    return true;
  }

  // True when `i` is `kind` without a message.
  bool fits(int32_t i, VK kind) {
    // Remembered: nested operands on lines of their own would otherwise be tried again at
    // every level.
    const auto key = std::pair{i, int(kind)};
    if (auto f = fitting.find(key); f != fitting.end()) return f->second;
    std::vector<SourceError>* keep = sink;
    std::vector<SourceError> trial;
    sink = &trial;
    ++trials;
    bool ok = check_as(i, kind, "");
    --trials;
    sink = keep;
    for (const SourceError& m : trial) ok &= m.warning;
    fitting[key] = ok;
    return ok;
  }

  // True when `i`, written on a line of its own, fits as a statement: then it is a line
  // indented too far, not a wrong operand.
  bool fits_as_statement(int32_t i) { return own_line(i) && fits(i, VK::statement); }

  void indented(int32_t child, int32_t parent, const std::string& what) {
    error(child, "this line is indented below " + shown(parent) + ", which takes " + what +
                     ", so it is never run: start it in column " + std::to_string(at(parent).column) + ", as " +
                     shown(parent) + " starts");
  }

  // An operand: a value of `kind` for `owner`.
  void operand(int32_t owner, int32_t i, VK kind, const std::string& need, const Signature& g) {
    if (own_line(i) && !fits(i, kind) && fits_as_statement(i)) {
      indented(i, owner, takes(g));
      return;
    }
    // Only trying whether the owner fits: whether this operand does is all that counts,
    // and it is remembered, so that a deep tree is not tried again below every level.
    if (trials > 0) {
      if (!fits(i, kind)) error(i, need);
      return;
    }
    check_as(i, kind, need, form_for(owner, g));
  }

  // The expected form of `owner` read as `g`, named as the source names it.
  std::string form_for(int32_t owner, const Signature& g) const {
    if (g.shape == Shape::variable || g.shape == Shape::call) return form_of(bare(owner), g);
    return form_of(name_of(el(owner).id), g);
  }

  // "`then` or `else`": the block parts of a signature.
  static std::string block_names(const Signature& g) {
    std::vector<std::string> names;
    for (const SignaturePart& p : g.parts)
      if (p.kind == VK::block) names.push_back("`" + name_of(p.id) + "`");
    std::string s;
    for (size_t k = 0; k < names.size(); ++k) s += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return s;
  }

  // A child that `owner` (read as `g`) does not read. `blocks` names the block parts of the
  // element that owns `owner` when `owner` is one of its value parts.
  void stray(int32_t owner, int32_t child, const Signature& g, const std::string& blocks = "",
             const std::string& owner_form = "") {
    const Element& c = el(child);
    const std::string own_blocks = block_names(g);
    const std::string form = owner_form.empty() ? form_of(name_of(el(owner).id), g) : owner_form;
    if (element_signatures(c.id).empty() && owners.count(c.id)) {
      std::vector<std::string> mine;
      for (const SignaturePart& p : g.parts) mine.push_back(name_of(p.id));
      error(child, shown(owner) + " has no part " + shown(child) + did_you_mean(closest_names(bare(child), mine)) +
                       ": it is never read",
            form);
      return;
    }
    // A value standing where its part should (`while (key_test vk_up)`): name the part.
    if (!fits_as_statement(child) || !own_line(child))
      for (const SignaturePart& p : g.parts) {
        if (p.kind == VK::block || p.kind == VK::same || !fits(child, p.kind)) continue;
        const std::string value = own_line(child) || kids(child).empty() ? bare(child) : "(" + bare(child) + " ...)";
        error(child, shown(owner) + " reads " + value_kind_noun(p.kind) + " only from its `" + name_of(p.id) + "`: " +
                         shown(child) + " here is never used. Write it as `" + name_of(p.id) + " " + value + "`",
              form);
        return;
      }
    if (own_line(child) && !own_blocks.empty()) {
      error(child, shown(child) + " stands right below " + shown(owner) + ", which runs only the statements of its " +
                       "parts: this line never runs. Put it below " + own_blocks,
            form);
      return;
    }
    if (own_line(child) && !blocks.empty() && fits_as_statement(child)) {
      error(child, "this line is indented below " + shown(owner) + ", which takes " + takes(g) +
                       ", so it never runs: statements go below " + blocks,
            form);
      return;
    }
    if (own_line(child)) {
      indented(child, owner, takes(g));
      return;
    }
    error(child, shown(owner) + " takes " + takes(g) + ": " + shown(child) + " is left over and never used", form);
  }

  void check_fixed(int32_t i, const Signature& g) {
    const std::string me = shown(i);
    const std::vector<int32_t> ch = kids(i);
    // `score = (posx 3)`: with an operand, a property is the statement that sets it.
    if (g.as != VK::statement && g.operands.empty() && g.parts.empty() && !ch.empty() &&
        element_signature(el(i).id, VK::statement) && fits(i, VK::statement)) {
      error(i, "with " + shown(ch[0]) + " below it, " + me + " is the statement that sets it, so it gives no value; " +
                   "as " + value_kind_noun(g.as) + " it is " + me + " alone",
            form_of(name_of(el(i).id), *element_signature(el(i).id, VK::statement)));
      return;
    }
    auto part_of = [&](int32_t k) -> const SignaturePart* {
      for (const SignaturePart& p : g.parts)
        if (p.id == el(k).id && el(k).ref_block == kRefStandard) return &p;
      return nullptr;
    };
    size_t k = 0;
    for (const SignatureOperand& o : g.operands) {
      if (k < ch.size() && !part_of(ch[k])) {
        operand(i, ch[k], o.kind, me + " needs " + value_kind_noun(o.kind), g);
        ++k;
      } else if (!o.optional) {
        error(i, me + " needs " + value_kind_noun(o.kind) + (g.operands.size() > 1 ? " for each operand" : "") +
                     ": without it the line is dropped",
              form_of(name_of(el(i).id), g));
        return;
      }
    }
    // A `case` compares in the first kind its selector has.
    VK selector = VK::any;
    for (int32_t c : ch)
      if (el(i).id == 11 && el(c).id == 12 && el(c).ref_block == kRefStandard) {
        std::vector<int32_t> v = kids(c);
        for (VK kind : kCaseKinds)
          if (!v.empty() && fits(v[0], kind)) {
            selector = kind;
            break;
          }
        break;
      }
    std::set<int32_t> present;
    bool strays = false;
    const size_t before = sink ? sink->size() : 0;
    for (; k < ch.size(); ++k) {
      const SignaturePart* p = part_of(ch[k]);
      if (!p) {
        // One message for an element's stray children: the rest follow from the same slip.
        if (!strays) stray(i, ch[k], g);
        strays = true;
        continue;
      }
      present.insert(p->id);
      check_part(ch[k], *p, selector, block_names(g), form_of(name_of(el(i).id), g));
    }
    // A missing part is no news after an error among the parts (a `then` forgotten).
    bool errors = false;
    for (size_t m = before; sink && m < sink->size(); ++m) errors |= !(*sink)[m].warning;
    if (!strays && !errors) required_parts(i, g, present);
    if (el(i).id == 11)  // a branch without a value never runs
      for (int32_t c : ch)
        if (el(c).id == 13 && el(c).ref_block == kRefStandard && !has_part(c, 14))
          warning(c, "never-runs", shown(c) + " has no `case_equ`: no value leads to it, so it never runs",
                  form_of(name_of(11), g));
  }

  // A part below its owner: a block, or one value (the part's first child).
  void check_part(int32_t part, const SignaturePart& p, VK selector, const std::string& blocks,
                  const std::string& owner_form) {
    const std::string me = shown(part);
    if (p.kind == VK::block) {
      std::vector<int32_t> body;
      operand_kids(part, body);
      for (int32_t s : body) {
        bool sub = false;
        for (const SignaturePart& q : p.parts)
          if (el(s).id == q.id && el(s).ref_block == kRefStandard) {
            sub = true;
            std::vector<int32_t> v = kids(s);
            if (!v.empty())
              check_as(v[0], selector, shown(s) + " is compared with `case_expr`, " + value_kind_noun(selector) +
                                           ", so its value must be one");
            for (size_t x = 1; x < v.size(); ++x) stray(s, v[x], Signature{});
          }
        if (!sub) statement(s);
      }
      return;
    }
    std::vector<int32_t> v = kids(part);
    if (v.empty()) return;  // its default
    if (p.kind == VK::same) return;
    Signature one;
    one.operands.push_back({p.kind, false, std::nullopt});
    operand(part, v[0], p.kind, me + " needs " + value_kind_noun(p.kind), one);
    for (size_t x = 1; x < v.size(); ++x) stray(part, v[x], one, blocks, owner_form);
  }

  bool has_part(int32_t i, int32_t id) const {
    for (int32_t k : kids(i))
      if (el(k).id == id && el(k).ref_block == kRefStandard) return true;
    return false;
  }

  // What a control element needs to do anything at all.
  void required_parts(int32_t i, const Signature& g, const std::set<int32_t>& present) {
    const std::string me = shown(i);
    const std::string form = form_of(name_of(el(i).id), g);
    switch (el(i).id) {
      case 2:  // if
        if (!present.count(4) && !present.count(5))
          warning(i, "never-runs", me + " has no `then`: it runs nothing, whatever its condition", form);
        else if (!present.count(3))
          warning(i, "always", me + " has no `if_cond`, so it always runs its `then`", form);
        break;
      case 6:  // while
        if (!present.count(7))
          warning(i, "never-runs",
                  me + " has no `while_cond`: a missing condition counts as false, so the loop never runs", form);
        else if (!present.count(8))
          warning(i, "empty-loop", me + " has no `while_body`: it only waits until its condition is false", form);
        break;
      case 247:  // repeat
        if (!present.count(248))
          warning(i, "never-runs", me + " has no `repeat_count`: a missing count is 0, so the loop never runs", form);
        else if (!present.count(8))
          warning(i, "empty-loop", me + " has no `while_body`: it repeats nothing", form);
        break;
      case 11: {  // case: the selector decides the kind of every value
        if (!present.count(12)) {
          error(i, me + " has no `case_expr`: without the value to compare, the whole `case` is dropped", form);
          break;
        }
        break;
      }
      default: break;
    }
  }

  void check_list(int32_t i, const Signature& g) {
    std::vector<int32_t> ops;
    operand_kids(i, ops);
    const std::string me = shown(i);
    if (ops.empty()) {
      error(i, me + " needs " + value_kind_noun(g.list_kind) + " at least: without an operand it is dropped",
            form_of(name_of(el(i).id), g));
      return;
    }
    for (int32_t k : ops)
      operand(i, k, g.list_kind, "every operand of " + me + " must be " + value_kind_noun(g.list_kind), g);
  }

  void check_variable(int32_t i, const Signature& g) {
    const std::vector<int32_t> ch = kids(i);
    const std::string me = shown(i);
    if (g.operands.empty()) {  // a read
      for (int32_t k : ch) stray(i, k, g);
      return;
    }
    const VK kind = g.operands[0].kind;
    if (ch.empty()) {
      error(i, "a line with only " + me + " does nothing: to change it, write `" + bare(i) + " = " +
                   placeholder(kind) + "`");
      return;
    }
    operand(i, ch[0], kind,
            me + " is " + (is_property(el(i).id) ? "a property holding " : "a variable holding ") +
                value_kind_noun(kind) + ", so its new value must be one",
            g);
    for (size_t k = 1; k < ch.size(); ++k) stray(i, ch[k], g);
    sprite_copy(i);
  }

  // A sprite parameter or local is a copy: changing it moves nothing on the board, unless
  // the function then uses the copy as a whole (assigns it to the board's sprite, gives it
  // back as its result, passes it on).
  void sprite_copy(int32_t i) {
    const Element& e = el(i);
    if (trials || e.ref_block != kRefLocal || size_t(e.ref_index) >= img.local.size()) return;
    int32_t var = e.ref_index;
    if (is_property(e.id)) var = local.parent[size_t(var)];
    if (var < 0 || img.local[size_t(var)].id != kSpriteId) return;
    int32_t group = local.parent[size_t(var)];
    if (group < 0) return;
    const bool parameter = img.local[size_t(group)].id == kIparamId;
    if (!parameter && img.local[size_t(group)].id != kFunctionId) return;  // an oparam, a list member
    const int32_t def = parameter ? local.parent[size_t(group)] : group;
    if (def < 0) return;
    // A function that gives a sprite back may hand the changed copy to its caller.
    for (int32_t k : children_of(local, def))
      if (img.local[size_t(k)].id == kOparamId)
        for (int32_t v : children_of(local, k))
          if (img.local[size_t(v)].id == kSpriteId) return;
    if (uses_whole(var) || !warned_copies.insert(var).second) return;
    std::string name = bare(i);
    if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    warning(i, "sprite-copy",
            "`" + name + "` is " + (parameter ? "a parameter, a copy of the sprite the caller passed"
                                              : "a local variable, a copy of the sprite it starts as") +
                ": changing it here does not change the sprite on the board. Change the global sprite itself "
                "(hero.x), or give the changed copy back as the function's result and assign it",
            "function move_it\n  iparam\n    sprite s\n  oparam\n    sprite moved\n  do\n    s.x = (add s.x 1)\n"
            "    moved = s\n# and where it is called:\n    hero = (move_it s=hero)");
  }

  // True when the current body reads LOCAL sprite `var` as a whole value somewhere.
  bool uses_whole(int32_t var) const {
    if (body < 0) return false;
    const int32_t end = body + prog.size[size_t(body)];
    for (int32_t k = body + 1; k < end; ++k) {
      const Element& e = el(k);
      if (e.ref_block != kRefLocal || e.ref_index != var || e.id != kSpriteId) continue;
      const int32_t p = prog.parent[size_t(k)];
      const bool statement_place = p == body || el(p).id == kGroupId ||
                                   (el(p).ref_block == kRefStandard && (el(p).id == 4 || el(p).id == 5 ||
                                                                        el(p).id == 8 || el(p).id == 13 ||
                                                                        el(p).id == 15));
      if (!statement_place) return true;
    }
    return false;
  }

  // The caption of a GLOBAL or LOCAL element (a variable's name), from the first language.
  std::string caption_of(const Element& e) const {
    if (img.languages.empty() || e.caption < 0 || size_t(e.caption) >= img.languages[0].texts.size()) return "";
    return img.languages[0].texts[size_t(e.caption)];
  }

  // `go direction=NUMBER`: a call with its input parameters.
  std::string call_form(int32_t i, int32_t def) const {
    std::string out = bare(i);
    for (int32_t k : children_of(local, def))
      if (img.local[size_t(k)].id == kIparamId)
        for (int32_t v : children_of(local, k))
          if (is_variable_type(img.local[size_t(v)].id)) {
            std::string name = caption_of(img.local[size_t(v)]);
            if (!name.empty()) out += " " + name + "=" + placeholder(kind_of_variable(img.local[size_t(v)].id));
          }
    return out;
  }

  void check_call(int32_t i, VK want) {
    const Element& e = el(i);
    int32_t def = -1;
    if (e.ref_block == kRefGlobal && size_t(e.ref_index) < img.global.size()) {
      const Element& d = img.global[size_t(e.ref_index)];
      if (d.data_block == kLocalBuffer) def = d.data_index;
    } else if (e.ref_block == kRefLocal) {
      def = e.ref_index;
    }
    if (def < 0 || size_t(def) >= img.local.size()) return;  // stated outright: as it stands
    if (want != VK::statement) {
      bool result = false;
      for (int32_t k : children_of(local, def))
        if (img.local[size_t(k)].id == kOparamId)
          for (int32_t v : children_of(local, k))
            if (is_variable_type(img.local[size_t(v)].id) && kind_of_variable(img.local[size_t(v)].id) == want)
              result = true, k = int32_t(img.local.size());
      if (!result) {
        error(i, "function " + shown(i) + " gives no " + std::string(value_kind_noun(want)).substr(2) +
                     ": a function gives the value of the first variable of that kind in its `oparam`, and it "
                     "has none",
              "function " + bare(i) + "\n  oparam\n    " + [&] {
                for (const VariableType& t : kVariableTypes)
                  if (held_kind(t.id) == want) return std::string(t.keyword);
                return std::string("real");
              }() + " result\n  do\n    result = VALUE");
        return;
      }
    }
    for (int32_t k : kids(i)) {
      const Element& a = el(k);
      const bool parameter = a.ref_block == kRefLocal && size_t(a.ref_index) < img.local.size() &&
                             is_variable_type(img.local[size_t(a.ref_index)].id);
      if (!parameter) {
        error(k, "function " + shown(i) + " reads only arguments that name their parameter: " + shown(k) +
                     " is never used",
              call_form(i, def));
        continue;
      }
      std::vector<int32_t> v = kids(k);
      if (v.empty()) continue;  // the parameter keeps its initial value
      const VK kind = kind_of_variable(img.local[size_t(a.ref_index)].id);
      check_as(v[0], kind, "parameter " + shown(k) + " of " + shown(i) + " holds " + value_kind_noun(kind),
               call_form(i, def));
      Signature one;
      one.operands.push_back({kind, false, std::nullopt});
      for (size_t x = 1; x < v.size(); ++x) stray(k, v[x], one);
    }
  }

  void statement(int32_t s) { check_as(s, VK::statement, ""); }

  void run() {
    prog = tree_shape(img.program);
    local = tree_shape(img.local);
    for (const ElementName& n : all_elements())
      for (const Signature& g : element_signatures(n.id))
        for (const SignaturePart& p : g.parts) {
          auto& o = owners[p.id];
          if (std::find(o.begin(), o.end(), n.id) == o.end()) o.push_back(n.id);
          for (const SignaturePart& q : p.parts) owners[q.id].push_back(p.id);
        }
    // The bodies of the functions: PROGRAM's top-level elements that a definition names.
    std::set<int32_t> bodies;
    for (const Element& d : img.local)
      if (d.id == kFunctionId && d.data_block == kProgramBuffer) bodies.insert(d.data_index);
    for (int32_t r : roots_of(prog)) {
      if (!bodies.count(r) || absent(r)) continue;
      body = r;
      std::vector<int32_t> statements;
      operand_kids(r, statements);
      for (int32_t s : statements) statement(s);
    }
  }
};

// Restricted Damerau-Levenshtein distance: a swap of two neighbours counts one.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> closest_names(std::string_view word, const std::vector<std::string>& candidates) {
  std::string lower(word);
  for (char& c : lower) c = char(std::tolower((unsigned char)c));
  size_t best = std::string::npos;
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    if (c == word) continue;
    size_t d = distance(lower, c);
    // A name cut short or run on (`vk_escape` for `vk_esc`) is as likely as a typo.
    if (lower.size() >= 4 && c.size() >= 4 && (lower.starts_with(c) || c.starts_with(lower))) {
      const size_t cut = lower.size() > c.size() ? lower.size() - c.size() : c.size() - lower.size();
      d = std::min<size_t>(d, (cut + 2) / 3);
    }
    const size_t allowed = std::max<size_t>(1, std::min(lower.size(), c.size()) / 3);
    if (d > allowed) continue;
    if (d < best) best = d, out.clear();
    if (d == best && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  if (out.size() > 3) out.resize(3);
  return out;
}

std::string element_form(int32_t id) {
  std::vector<Signature> forms = element_signatures(id);
  return forms.empty() ? "" : form_of(name_of(id), forms[0]);
}

std::string did_you_mean(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string s = " (did you mean ";
  for (size_t k = 0; k < names.size(); ++k)
    s += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + ("`" + names[k] + "`");
  return s + "?)";
}

void check_program(const ProgramImage& img, const std::vector<SourcePos>& positions, const std::string& file,
                   const std::string& source, std::vector<SourceError>& out) {
  Checker c{img, positions, file};
  size_t at = 0;
  while (at <= source.size()) {
    size_t eol = source.find('\n', at);
    if (eol == std::string::npos) eol = source.size();
    c.lines.push_back(source.substr(at, eol - at));
    at = eol + 1;
  }
  std::vector<SourceError> found;
  c.sink = &found;
  c.run();
  std::stable_sort(found.begin(), found.end(), [](const SourceError& a, const SourceError& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  out.insert(out.end(), found.begin(), found.end());
}

}  // namespace velmo
