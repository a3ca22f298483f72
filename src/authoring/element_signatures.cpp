#include "authoring/element_signatures.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

#include "authoring/builder.hpp"
#include "authoring/element_names.hpp"
#include "compiler/compiler.hpp"
#include "values/decimal_chars.hpp"

namespace velmo {
namespace {

using VK = ValueKind;

constexpr Category kCategories[] = {Category::command,    Category::number, Category::logic,  Category::text,
                                    Category::picture,    Category::background, Category::map,
                                    Category::sprite,     Category::sound,  Category::music};

ValueKind kind_of(Category c) {
  switch (c) {
    case Category::command: return VK::statement;
    case Category::number: return VK::number;
    case Category::logic: return VK::logic;
    case Category::text: return VK::text;
    case Category::picture: return VK::picture;
    case Category::map: return VK::map;
    case Category::background: return VK::background;
    case Category::sprite: return VK::sprite;
    case Category::sound: return VK::sound;
    case Category::music: return VK::music;
  }
  return VK::number;
}

// A missing operand of these kinds gives a number or logic value; the others give their
// kind's empty value (the board for a map), which the table leaves without a default.
std::optional<double> default_of(ValueKind k, double def) {
  if (k == VK::number) return def;
  if (k == VK::logic) return def != 0 ? 1.0 : 0.0;
  return std::nullopt;
}

SignaturePart part(int32_t id, VK kind, std::optional<double> def = std::nullopt) {
  SignaturePart p;
  p.id = id;
  p.kind = kind;
  p.def = def;
  return p;
}

// The elements the compiler builds with code of its own (Form::custom without a list of
// parts): what that code reads, written out. `undescribed_custom_rules` (and its test)
// makes sure no custom rule is missing here.
struct HandSignature {
  Category category;
  int32_t id;
  Signature (*make)(Category c, int32_t id);
};

Signature shape_only(Category c, Shape s) {
  Signature g;
  g.as = kind_of(c);
  g.shape = s;
  return g;
}

}  // namespace

ValueKind held_kind(int32_t id) {
  switch (id) {
    case 43: case 250: case 251: case 252: case 636: case 637: case 255: case 256: case 257: return VK::number;
    case 63: case 253: case 254: return VK::logic;
    case 51: return VK::text;
    case 0: case 44: return VK::picture;
    case 48: return VK::map;
    case 246: return VK::background;
    case 49: return VK::sprite;
    case 46: return VK::music;
    case 45: return VK::sound;
  }
  return VK::number;
}

namespace {

Signature variable_form(Category c, int32_t id) {
  Signature g = shape_only(c, Shape::variable);
  if (c == Category::command) g.operands.push_back({held_kind(id), false, std::nullopt});
  return g;
}
Signature call_form(Category c, int32_t) { return shape_only(c, Shape::call); }
Signature literal_form(Category c, int32_t) { return shape_only(c, Shape::literal); }
Signature text_form(Category c, int32_t) { return shape_only(c, Shape::text); }
Signature no_operands(Category c, int32_t) { return shape_only(c, Shape::fixed); }
Signature numbers_form(Category c, int32_t id) {
  Signature g = shape_only(c, Shape::fixed);
  for (int k = 0; k < (id == 417 ? 3 : 2); ++k) g.operands.push_back({VK::number, false, std::nullopt});
  return g;
}
Signature if_form(Category c, int32_t) {
  Signature g = shape_only(c, Shape::fixed);
  g.parts = {part(3, VK::logic, 1.0), part(4, VK::block), part(5, VK::block)};
  return g;
}
Signature while_form(Category c, int32_t) {
  Signature g = shape_only(c, Shape::fixed);
  g.parts = {part(7, VK::logic, 0.0), part(8, VK::block)};
  return g;
}
Signature repeat_form(Category c, int32_t) {
  Signature g = shape_only(c, Shape::fixed);
  g.parts = {part(248, VK::number, 0.0), part(8, VK::block)};
  return g;
}
Signature case_form(Category c, int32_t) {
  Signature g = shape_only(c, Shape::fixed);
  SignaturePart selector = part(12, VK::any);
  selector.optional = false;
  SignaturePart on = part(13, VK::block);
  on.many = true;
  SignaturePart equ = part(14, VK::same);
  equ.many = true;
  on.parts.push_back(equ);
  g.parts = {selector, on, part(15, VK::block)};
  return g;
}

const HandSignature kHand[] = {
    {Category::command, 2, if_form},
    {Category::command, 6, while_form},
    {Category::command, 11, case_form},
    {Category::command, 247, repeat_form},
    {Category::number, 16, literal_form},
    {Category::text, 64, text_form},
    {Category::number, 301, no_operands},  // the colour of its icon
    {Category::number, 417, numbers_form},
    {Category::number, 421, numbers_form},
    {Category::number, 43, variable_form},     {Category::logic, 63, variable_form},
    {Category::text, 51, variable_form},       {Category::picture, 44, variable_form},
    {Category::picture, 0, variable_form},     {Category::map, 48, variable_form},
    {Category::background, 246, variable_form}, {Category::sprite, 49, variable_form},
    {Category::music, 46, variable_form},      {Category::sound, 45, variable_form},
    {Category::command, 43, variable_form},    {Category::command, 63, variable_form},
    {Category::command, 51, variable_form},    {Category::command, 44, variable_form},
    {Category::command, 48, variable_form},    {Category::command, 246, variable_form},
    {Category::command, 49, variable_form},    {Category::command, 46, variable_form},
    {Category::command, 45, variable_form},
    {Category::number, 255, variable_form},    {Category::number, 256, variable_form},
    {Category::number, 257, variable_form},    {Category::command, 256, variable_form},
    {Category::command, 257, variable_form},
    {Category::number, 250, variable_form},    {Category::number, 251, variable_form},
    {Category::number, 252, variable_form},    {Category::number, 636, variable_form},
    {Category::number, 637, variable_form},    {Category::logic, 253, variable_form},
    {Category::logic, 254, variable_form},
    {Category::command, 250, variable_form},   {Category::command, 251, variable_form},
    {Category::command, 252, variable_form},   {Category::command, 254, variable_form},
    {Category::command, 636, variable_form},   {Category::command, 637, variable_form},
    {Category::command, 47, call_form},        {Category::number, 47, call_form},
    {Category::logic, 47, call_form},          {Category::text, 47, call_form},
    {Category::picture, 47, call_form},        {Category::map, 47, call_form},
    {Category::background, 47, call_form},     {Category::sprite, 47, call_form},
    {Category::music, 47, call_form},          {Category::sound, 47, call_form},
};

const HandSignature* hand(Category c, int32_t id) {
  for (const HandSignature& h : kHand)
    if (h.category == c && h.id == id) return &h;
  return nullptr;
}

void add_params(Signature& g, std::span<const RuleParam> params) {
  for (const RuleParam& p : params) {
    VK k = kind_of(p.category);
    g.parts.push_back(part(p.id, k, default_of(k, p.def)));
  }
}

std::optional<Signature> from_rule(Category c, int32_t id) {
  install_rules();
  const Rule* r = find_rule(c, id);
  if (!r) return std::nullopt;
  Signature g;
  g.as = kind_of(c);
  switch (r->form) {
    case Form::constant:
    case Form::none: break;
    case Form::unary: g.operands.push_back({kind_of(r->operand), false, std::nullopt}); break;
    case Form::optional: g.operands.push_back({kind_of(r->operand), true, std::nullopt}); break;
    case Form::operator_list:
      g.shape = Shape::list;
      g.list_kind = kind_of(r->operand);
      break;
    case Form::params: add_params(g, {r->params, size_t(r->param_count)}); break;
    case Form::custom:
      if (!r->parts.empty()) {
        add_params(g, r->parts);
      } else if (const HandSignature* h = hand(c, id)) {
        g = h->make(c, id);
      } else {
        return std::nullopt;
      }
      break;
  }
  return g;
}

// ---- JSON ----

std::string json_text(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += char(c);
    else if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      o += "\\u00";
      o += hex[c >> 4];
      o += hex[c & 15];
    } else {
      o += char(c);
    }
  }
  return o + "\"";
}

std::string json_number(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(int64_t(v));
  return shortest_decimal(v);
}

std::string json_default(ValueKind k, const std::optional<double>& def) {
  if (!def) return "";
  if (k == VK::logic) return std::string(",\"default\":") + (*def != 0 ? "true" : "false");
  return ",\"default\":" + json_number(*def);
}

const char* shape_name(Shape s) {
  switch (s) {
    case Shape::fixed: return "fixed";
    case Shape::list: return "list";
    case Shape::variable: return "variable";
    case Shape::call: return "call";
    case Shape::literal: return "literal";
    case Shape::text: return "text";
  }
  return "fixed";
}

std::string part_json(const SignaturePart& p) {
  const ElementName* n = element_by_id(p.id);
  std::string o = "{\"name\":" + json_text(n ? n->name : "@" + std::to_string(p.id)) + ",\"id\":" +
                  std::to_string(p.id) + ",\"kind\":\"" + value_kind_name(p.kind) + "\",\"optional\":" +
                  (p.optional ? "true" : "false") + json_default(p.kind, p.def);
  if (p.many) o += ",\"many\":true";
  if (!p.parts.empty()) {
    o += ",\"parts\":[";
    for (size_t k = 0; k < p.parts.size(); ++k) o += (k ? "," : "") + part_json(p.parts[k]);
    o += "]";
  }
  return o + "}";
}

std::string form_json(const Signature& g) {
  std::string o = "{\"as\":\"" + std::string(value_kind_name(g.as)) + "\",\"shape\":\"" + shape_name(g.shape) + "\"";
  if (g.shape == Shape::list) o += ",\"list\":{\"kind\":\"" + std::string(value_kind_name(g.list_kind)) + "\",\"min\":1}";
  o += ",\"operands\":[";
  for (size_t k = 0; k < g.operands.size(); ++k) {
    const SignatureOperand& op = g.operands[k];
    o += std::string(k ? "," : "") + "{\"kind\":\"" + value_kind_name(op.kind) + "\",\"optional\":" +
         (op.optional ? "true" : "false") + json_default(op.kind, op.def) + "}";
  }
  o += "],\"parts\":[";
  for (size_t k = 0; k < g.parts.size(); ++k) o += (k ? "," : "") + part_json(g.parts[k]);
  return o + "]}";
}

// Descriptions by id from the reference's table rows: | ID | `name` | kinds | text |.
std::map<int32_t, std::string> descriptions(const std::string& md) {
  std::map<int32_t, std::string> out;
  std::istringstream in(md);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || line[0] != '|' || line[2] < '0' || line[2] > '9') continue;
    std::vector<std::string> cells;
    size_t start = 1;
    for (int k = 0; k < 3; ++k) {
      size_t bar = line.find('|', start);
      if (bar == std::string::npos) break;
      cells.push_back(line.substr(start, bar - start));
      start = bar + 1;
    }
    if (cells.size() < 3) continue;
    std::string text = line.substr(start);
    if (!text.empty() && text.back() == '|') text.pop_back();
    size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    out[std::atoi(cells[0].c_str())] = b == std::string::npos ? "" : text.substr(b, e - b + 1);
  }
  return out;
}

}  // namespace

const char* value_kind_name(ValueKind k) {
  static const char* const names[kValueKindCount] = {"statement", "number",     "logic", "text",
                                                     "picture",   "background", "map",   "sprite",
                                                     "sound",     "music",      "block", "any", "same"};
  return names[int(k)];
}

const char* value_kind_noun(ValueKind k) {
  static const char* const nouns[kValueKindCount] = {
      "a statement", "a Number", "a Logic value", "a Text",  "a Picture", "a Background", "a Map",
      "a Sprite",    "a Sound",  "a Music piece", "a block of statements", "a value", "a value"};
  return nouns[int(k)];
}

std::vector<Signature> element_signatures(int32_t id) {
  std::vector<Signature> out;
  for (Category c : kCategories)
    if (std::optional<Signature> g = from_rule(c, id)) out.push_back(std::move(*g));
  return out;
}

std::optional<Signature> element_signature(int32_t id, ValueKind as) {
  for (Category c : kCategories)
    if (kind_of(c) == as) return from_rule(c, id);
  return std::nullopt;
}

std::vector<int32_t> undescribed_custom_rules() {
  install_rules();
  std::vector<int32_t> out;
  for (Category c : kCategories)
    for (int32_t id = 0; id < 1024; ++id) {
      const Rule* r = find_rule(c, id);
      if (r && r->form == Form::custom && r->parts.empty() && !hand(c, id)) out.push_back(id);
    }
  return out;
}

std::string element_table_json(const std::string& elements_md) {
  const std::map<int32_t, std::string> text = descriptions(elements_md);
  std::string o = "{\n\"about\": \"Every standard element: what it is, and what it takes. Generated by "
                  "velmo_make_element_table from the engine's name and rule tables; do not edit.\",\n"
                  "\"elements\": [\n";
  bool first = true;
  for (const ElementName& e : all_elements()) {
    o += first ? "" : ",\n";
    first = false;
    o += "{\"id\":" + std::to_string(e.id) + ",\"name\":" + json_text(e.name) + ",\"family\":" +
         json_text(e.family) + ",\"kinds\":[";
    bool k1 = true;
    for (int b = 0; b < element_kind::count; ++b)
      if (e.kinds & (1u << b)) {
        o += std::string(k1 ? "" : ",") + "\"" + element_kind_name(1u << b) + "\"";
        k1 = false;
      }
    o += "]";
    auto t = text.find(e.id);
    o += ",\"description\":" + json_text(t == text.end() ? "" : t->second);
    o += ",\n  \"forms\":[";
    std::vector<Signature> forms = element_signatures(e.id);
    for (size_t k = 0; k < forms.size(); ++k) o += std::string(k ? ",\n    " : "") + form_json(forms[k]);
    o += "]}";
  }
  o += "\n],\n";
  // How the source form declares variables and names their properties.
  o += "\"declarations\": [";
  for (size_t k = 0; k < std::size(kVariableTypes); ++k)
    o += std::string(k ? "," : "") + "{\"keyword\":" + json_text(kVariableTypes[k].keyword) + ",\"id\":" +
         std::to_string(kVariableTypes[k].id) + ",\"kind\":\"" + value_kind_name(held_kind(kVariableTypes[k].id)) +
         "\"}";
  o += "],\n";
  auto property = [&](const std::string& name, int32_t id) {
    return "{\"name\":" + json_text(name) + ",\"id\":" + std::to_string(id) + ",\"kind\":\"" +
           value_kind_name(held_kind(id)) + "\",\"settable\":" +
           (element_signature(id, ValueKind::statement) ? "true" : "false") + "}";
  };
  o += "\"sprite_properties\": [";
  for (size_t k = 0; k < std::size(kSpriteProperties); ++k)
    o += (k ? "," : "") + property(kSpriteProperties[k].name, kSpriteProperties[k].id);
  o += "],\n\"list_properties\": [" + property("size", 255) + "," + property("index", 256) + "," +
       property("step", 257) + "]\n}\n";
  return o;
}

}  // namespace velmo
