/*
 * Turns the parsed lines of a source into a ProgramImage: the element arrays GLOBAL, LOCAL and
 * PROGRAM, the value buffers they index, and one text block per language. build_program parses,
 * runs Builder::build, tests the nesting depth and, unless the source says `unchecked`, runs the
 * checking pass; the caller's image is replaced only when all of that succeeds. build works in a
 * fixed order (header, languages, leading values, media, GLOBAL, LOCAL, PROGRAM, texts) because
 * later stages refer to indexes made by earlier ones. An element is appended before its children,
 * and flags on the elements alone carry the tree. A builder method that fails fills the shared
 * error and returns false, which its callers pass straight up.
 */
#include "authoring/builder.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include "values/code_page_text.hpp"
#include "authoring/checks.hpp"
#include "authoring/element_names.hpp"
#include "authoring/media_source.hpp"
#include "authoring/music_source.hpp"
#include "authoring/sound_source.hpp"
#include "loader/tree.hpp"
#include "runtime/checked_size.hpp"
#include "runtime/language.hpp"
#include "values/decimal_chars.hpp"

namespace velmo {

// Each row ties a declaration keyword to the element id it produces and to the buffer its data
// index points into. initial_value and apply_value choose the array for a value by that last
// column, so a wrong buffer here would send indexes into the wrong array.
const VariableType kVariableTypes[9] = {
    {"real", 43, kRealBuffer},         {"picture", 44, kPictureBuffer}, {"sound", 45, kSoundBuffer},
    {"music", 46, kMusicBuffer},       {"map", 48, kMapBuffer},         {"sprite", 49, kSpriteBuffer},
    {"text", 51, kTextBuffer},         {"logic", 63, kBoolBuffer},      {"background", 246, kBackgroundBuffer},
};

// The order is part of the reference scheme: declare appends a sprite's property elements in this
// order right behind the sprite, and sprite_property computes a property's index from its position
// here. Reordering is harmless only while both keep reading this one table.
const SpriteProperty kSpriteProperties[7] = {{"x", 250},   {"y", 251},     {"dir", 252},   {"move", 253},
                                             {"vis", 254}, {"phase", 636}, {"status", 637}};

const VariableType* variable_type_by_keyword(const std::string& k) {
  for (const auto& t : kVariableTypes)
    if (k == t.keyword) return &t;
  return nullptr;
}
const VariableType* variable_type_by_id(int32_t id) {
  for (const auto& t : kVariableTypes)
    if (id == t.id) return &t;
  return nullptr;
}

namespace {

// Called from the default case of initial_value, where the real, text, logic, sound and music
// buffers have already been dealt with, so the default here stands for the sprite buffer.
MediaKind media_kind_of(int buffer) {
  switch (buffer) {
    case kPictureBuffer: return MediaKind::picture;
    case kBackgroundBuffer: return MediaKind::background;
    case kMapBuffer: return MediaKind::map;
    default: return MediaKind::sprite;
  }
}

struct Variable {
  std::string name;
  int32_t type_id;
  int32_t index;  // in GLOBAL or LOCAL
};

// One function on its way through the three arrays. The indexes stay -1 until the stage that makes
// the element has run: global_index with GLOBAL, local_index with LOCAL, body_index with PROGRAM.
struct Function {
  std::string name;  // how calls name it; empty for a function named by a text
  const Node* node;
  int32_t global_index = -1;  // declaration
  int32_t local_index = -1;   // definition
  int32_t body_index = -1;    // body in PROGRAM
  std::vector<Variable> locals;
  // Kept apart from locals because a list's name has no value of its own in a body: it is reached
  // as NAME.size, NAME.index or NAME.step, while the variables declared inside the list go to
  // locals.
  std::vector<Variable> lists;  // named local lists, for their properties
  std::vector<int32_t> declarations;  // GLOBAL declarations that point at the definition
  bool placed = false;                // declared by a `function NAME` line in global
};

// An element whose flag word the source states outright; applied once the whole
// program is built, since switching off an enclosing element adds to its flags.
struct ExactFlags {
  // An array and an index rather than a pointer to the element, because the array still grows and
  // may move its storage before the flags are applied.
  std::vector<Element>* arr;
  int32_t index;
  int32_t flags;
  int line;
};

// U+F700 + byte stands for a raw byte (see the parser's \xHH); other characters
// stay UTF-8.
std::string raw_bytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = utf8[i];
    // U+F700 to U+F7FF is EF 9C 80 to EF 9F BF in UTF-8, so the second byte is 9C to 9F and the
    // mask 0xFC finds exactly these four. For byte 41 hex the input is EF 9D 81: the bits give
    // F741, and taking F700 away leaves 41. The two extra bytes are then skipped.
    if (c == 0xEF && i + 2 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xFC) == 0x9C) {
      unsigned cp = ((c & 0x0F) << 12) | ((uint8_t(utf8[i + 1]) & 0x3F) << 6) | (uint8_t(utf8[i + 2]) & 0x3F);
      out += char(cp - 0xF700);
      i += 2;
      continue;
    }
    out += char(c);
  }
  return out;
}

// The state of one build. It holds references to the caller's file name, error and image, so it
// must not outlive them, and one Builder serves one program, since its tables are never cleared.
struct Builder {
  const std::string& file;
  SourceError& error;
  ProgramImage& img;

  struct TextEntry {
    std::map<int, std::string> by_language;  // language id -> bytes
  };
  // Texts are gathered by entry, across languages, and turned into one block per language at the
  // end of build. An element's caption or text data is an index into this list, the same in all
  // blocks.
  std::vector<TextEntry> texts;
  std::vector<int> language_ids;           // blocks in order
  std::map<int, int> code_page_override;   // language id -> code page
  int default_language = 9;
  int unprefixed_language = 9;  // block that texts without a language prefix go to
  bool languages_given = false;
  bool no_functions = false;  // a program that does nothing, as some tools write them
  std::map<std::string, int32_t> import_index;
  std::vector<Variable> globals;
  std::vector<Variable> global_lists;
  // Filled while build reads the sections and not resized afterwards. current, the callee pointers
  // and the keys of `moved` point into it, so adding a function later would leave them dangling.
  std::vector<Function> functions;
  // Null while GLOBAL is built and while a nameless `body` section is emitted; names then resolve
  // without any locals, and a named list is entered in global_lists.
  Function* current = nullptr;  // function whose body or definition is being built
  MediaNames media;
  std::map<std::string, int32_t> music_names;
  std::map<std::string, int32_t> sound_names;  // entries of the sounds section
  std::vector<ExactFlags> exact_flags;
  // The top-level elements of PROGRAM in source order: a function's body (null) or a
  // `body` section, an element that no function names.
  std::vector<const Node*> program_order;
  // Where each PROGRAM element was written, for the checking pass; where GLOBAL and LOCAL
  // elements were, for the messages about the tree.
  std::vector<SourcePos> program_pos, global_pos, local_pos;
  bool unchecked = false;  // `unchecked` in the program section: no checking pass
  const Node* parent_node = nullptr;  // the element whose children emit_expr is making

  // Returns false so that a caller can write `return fail(...)`. The last call wins: apply_value,
  // for one, replaces the general message of number_value with its own.
  bool fail(int line, const std::string& msg) {
    error = {file, line, msg};
    return false;
  }
  bool fail_at(const Node& n, const std::string& msg) {
    error = {file, n.line, msg, n.head.column};
    return false;
  }

  std::vector<SourcePos>& positions(const std::vector<Element>& arr) {
    // Tells the arrays apart by address, so it must be given one of the image's own arrays, not a
    // copy. Whatever is neither PROGRAM nor GLOBAL counts as LOCAL.
    return &arr == &img.program ? program_pos : &arr == &img.global ? global_pos : local_pos;
  }

  void note_pos(const std::vector<Element>& arr, int32_t index, const Node& n) {
    std::vector<SourcePos>& pos = positions(arr);
    if (pos.size() <= size_t(index)) pos.resize(size_t(index) + 1);
    // For a text the position keeps the first language variant in quotes, or an empty quoted text
    // if it has none; for other tokens it keeps the word as written.
    std::string text = n.head.kind == Token::text ? quote_text(n.head.literal.variants.empty()
                                                                   ? std::string()
                                                                   : n.head.literal.variants[0].second)
                                                  : n.head.value;
    pos[size_t(index)] = {n.line, n.head.column, text};
  }

  // " (did you mean ...?)" among the names of a media table.
  static std::string suggest(const std::string& word, const std::map<std::string, int32_t>& table) {
    std::vector<std::string> names;
    for (const auto& [name, index] : table) names.push_back(name);
    return did_you_mean(closest_names(word, names));
  }

  // Every name a body could mean at this point, for "did you mean".
  std::vector<std::string> names_in_scope(Function* callee) {
    // The callee's names come first, then those of the current function, the globals, the
    // functions and the standard elements. Sprites also offer their dotted properties, and lists
    // are offered only in dotted form, since that is how a body can name them.
    std::vector<std::string> out;
    auto vars = [&](const std::vector<Variable>& scope) {
      for (const Variable& v : scope) {
        out.push_back(v.name);
        if (v.type_id == kSpriteId)
          for (const SpriteProperty& p : kSpriteProperties) out.push_back(v.name + "." + p.name);
      }
    };
    auto lists = [&](const std::vector<Variable>& scope) {
      for (const Variable& v : scope)
        for (const char* p : {".size", ".index", ".step"}) out.push_back(v.name + p);
    };
    if (callee) vars(callee->locals);
    if (current) vars(current->locals), lists(current->lists);
    vars(globals);
    lists(global_lists);
    for (const Function& f : functions)
      if (!f.name.empty()) out.push_back(f.name);
    // Literal characters and structure elements are left out, as they are not what a body would
    // name, unless the same element can also serve as an expression.
    for (const ElementName& e : all_elements())
      if (!(e.kinds & (element_kind::literal | element_kind::structure)) || (e.kinds & element_kind::expression))
        out.push_back(e.name);
    return out;
  }

  // A name that means nothing here: what it may be instead.
  bool unknown_name(const Node& n, Function* callee) {
    // The tests run from the most specific mistake to the least: a media, sound or music entry
    // used as a variable, a named argument the callee lacks, a declaration among statements, and
    // at last a plain unknown name with its nearest matches. Moving the last one up would hide the
    // better explanations.
    const std::string& name = n.head.value;
    // An entry of a media section is a value for declarations, not a name of the body.
    static const char* const kMediaWords[4][2] = {
        {"picture", "pictures"}, {"background", "backgrounds"}, {"map", "maps"}, {"sprite", "sprites"}};
    for (MediaKind kind : kMediaOrder) {
      if (!media.of(kind).count(name)) continue;
      const char* type = kMediaWords[int(kind)][0];
      return fail_at(n, "'" + name + "' is an entry of the " + kMediaWords[int(kind)][1] +
                            " section, not a variable: a body reaches media through variables. Declare one in "
                            "global, as in `" + type + " " + name + "_" + type + " = " + name + "`, and write `" +
                            name + "_" + type + "` here");
    }
    if (sound_names.count(name))
      return fail_at(n, "'" + name + "' is an entry of the sounds section, not a variable: declare one in global, "
                        "as in `sound " + name + "_sound = " + name + "`, and write `" + name + "_sound` here");
    if (music_names.count(name))
      return fail_at(n, "'" + name + "' is a piece of the music section, not a variable: declare one in global, "
                        "as in `music " + name + "_music = " + name + "`, and write `" + name + "_music` here");
    if (n.is_key && callee)
      return fail_at(n, "function '" + callee->name + "' has no parameter '" + name + "'" +
                            did_you_mean(closest_names(name, [&] {
                              std::vector<std::string> p;
                              for (const Variable& v : callee->locals) p.push_back(v.name);
                              return p;
                            }())));
    // Compares addresses, not names: the unknown name must be the very first child of a line
    // headed by a type keyword. For `real n = 5` below a `do`, parent_node is the `real` line and
    // n its first child, so the message speaks of the declaration rather than of an unknown n.
    if (parent_node && parent_node->head.kind == Token::name && variable_type_by_keyword(parent_node->head.value) &&
        &parent_node->children[0] == &n)
      return fail_at(*parent_node, "a declaration (`" + parent_node->head.value + " " + name +
                                       "`) cannot stand among statements: declare variables above the function's "
                                       "`do`, or in global");
    const std::vector<std::string> close = closest_names(name, names_in_scope(callee));
    // The result is dropped on purpose: error is filled here so that its form can be added below,
    // and the method returns false at the end.
    fail_at(n, "unknown name '" + name + "'" + did_you_mean(close));
    // One standard element meant: how it is written.
    if (close.size() == 1)
      if (const ElementName* e = element_by_name(close[0]); e && !find(globals, close[0]) && !find_function(close[0]))
        if (std::string form = element_form(e->id); form != e->name) error.form = form;
    return false;
  }

  int32_t import(const std::string& name) {
    // Each import name is stored once, in order of first use, and later uses get the same index.
    // Raw names given by import_name= share this table with the standard ones.
    auto it = import_index.find(name);
    if (it != import_index.end()) return it->second;
    int32_t k = int32_t(img.imports.size());
    img.imports.push_back(name);
    import_index.emplace(name, k);
    return k;
  }

  std::string import_name(int32_t id) {
    if (const ElementName* e = element_by_id(id)) return e->name;
    // An id without a known name is still imported, as "@" and the number, so a source can carry
    // elements the name table lacks.
    return "@" + std::to_string(id);
  }

  int code_page_of(int lang) {
    // An override written as ID:PAGE in `languages` wins over the language table, and a language
    // in neither gets 1252. add_text encodes with this page at once, so overrides have to be in
    // place before the first text is made.
    auto it = code_page_override.find(lang);
    if (it != code_page_override.end()) return it->second;
    int row = language_row(lang);
    return row >= 0 ? kLanguageTable[row].code_page : 1252;
  }

  void note_language(int lang) {
    // Ignores a language already noted. The order of first mention is the order of the blocks in
    // the finished program.
    for (int l : language_ids)
      if (l == lang) return;
    language_ids.push_back(lang);
  }

  // A new entry of the text table.
  bool add_text(const TextLiteral& lit, int line, int32_t& index) {
    // Each call makes a new entry, even for equal texts. A negative language means no prefix was
    // written. With a `languages` line the list is closed and another language is an error;
    // without one a new language opens its block here.
    TextEntry e;
    for (const auto& [lang, utf8] : lit.variants) {
      int l = lang < 0 ? unprefixed_language : lang;
      if (languages_given) {
        bool known = false;
        for (int k : language_ids) known |= k == l;
        if (!known) return fail(line, "language " + std::to_string(l) + " is not among the program's languages");
      } else {
        note_language(l);
      }
      // An unprefixed text is resolved first, so it clashes with a prefixed one for the same
      // block: with 9 as the unprefixed language, a plain variant and one marked 9 in the same
      // literal are refused.
      if (e.by_language.count(l)) return fail(line, "two texts for language " + std::to_string(l));
      std::string bytes, bad;
      if (!utf8_to_code_page(utf8, code_page_of(l), bytes, bad))
        return fail(line, "the text cannot be written in code page " + std::to_string(code_page_of(l)) + ": '" +
                              bad + "'");
      e.by_language[l] = std::move(bytes);
    }
    index = int32_t(texts.size());
    texts.push_back(std::move(e));
    return true;
  }

  bool add_function_name(const Function& f, int32_t& index) {
    const Node& n = f.node->children[0];
    if (n.head.kind == Token::text) return add_text(n.head.literal, n.line, index);
    return add_plain_text(f.name, n.line, index);
  }

  // The caption of a function's declaration or definition: the function's name or
  // title, unless `n` gives another caption or none.
  bool function_caption(const Node& n, const Function& f, int32_t& caption) {
    if (n.caption_index) {  // also where no other attribute applies: the declaration made for it
      caption = *n.caption_index;
      return true;
    }
    if (n.caption) return add_text(*n.caption, n.line, caption);
    // Leaves the caller's caption as it was, so no text entry is made for a function marked as
    // having no caption.
    if (n.nocaption) return true;
    return add_function_name(f, caption);
  }

  bool add_plain_text(const std::string& s, int line, int32_t& index) {
    TextLiteral lit;
    lit.variants.emplace_back(-1, s);
    return add_text(lit, line, index);
  }

  // Appends an element and, after its children, fixes its flags. Returns its index.
  int32_t push(std::vector<Element>& arr, const Element& e) {
    // May move the array's storage. Callers therefore keep the returned index, not a reference,
    // while they go on to add children.
    arr.push_back(e);
    return int32_t(arr.size() - 1);
  }

  // Sets has-children and the children's has-next flags once a subtree is complete.
  static void link_children(std::vector<Element>& arr, int32_t parent, const std::vector<int32_t>& kids) {
    // kids holds direct children only, in order. With kids 5, 8 and 9, the parent gets
    // has-children, 5 and 8 get has-next, and 9 gets nothing, which is what ends the row.
    if (!kids.empty()) arr[parent].flags |= kHasChildren;
    for (size_t k = 0; k + 1 < kids.size(); ++k) arr[kids[k]].flags |= kHasNext;
  }

  // Called once the element's subtree is complete: the element is marked off and
  // everything below it lies inside a switched-off element.
  static void switch_off(std::vector<Element>& arr, int32_t from) {
    // The mark runs to the end of the array, so this must be called after the element's last
    // descendant and before its next sibling is added. With from = 4 and seven elements, 4 is
    // switched off and 5 and 6 lie inside it. An inner element that was switched off earlier keeps
    // its own mark and gains the second one.
    arr[from].flags |= kSwitchedOff;
    for (size_t k = size_t(from) + 1; k < arr.size(); ++k) arr[k].flags |= kInsideSwitchedOff;
  }

  Element standard(int32_t id) {
    Element e;
    e.ref_block = kRefStandard;
    e.ref_index = import(import_name(id));
    e.id = id;
    return e;
  }

  // `caption_done`: the caption was settled with the element's name.
  bool apply_common(const Node& n, Element& e, bool caption_done = false) {
    // The four flags masked out describe the tree and the switched-off state. link_children and
    // switch_off set them from the real structure, so attribute bits must not smuggle them in.
    e.flags |= n.bits & ~(kHasChildren | kHasNext | kSwitchedOff | kInsideSwitchedOff);
    if (n.icon != -1) e.icon = n.icon;
    if (!caption_done && n.caption && !add_text(*n.caption, n.line, e.caption)) return false;
    // Later lines win over earlier ones: a caption index replaces a caption text, and nocaption
    // replaces both.
    if (n.caption_index) e.caption = *n.caption_index;
    if (n.nocaption) e.caption = -1;
    if (n.ref) e.ref_block = n.ref->first, e.ref_index = n.ref->second;
    // Must follow the reference line above it, because a raw import name applies only while the
    // element still refers to the standard block.
    if (n.import_name && e.ref_block == kRefStandard) e.ref_index = import(raw_bytes(*n.import_name));
    if (n.data) e.data_block = n.data->first, e.data_index = n.data->second;
    if (n.id) e.id = *n.id;
    return true;
  }

  // value=: a new entry holding the value, in the buffer the loader reads the element's
  // data from (variables of GLOBAL and LOCAL by their type, otherwise the data block).
  bool apply_value(const std::vector<Element>& arr, const Node& n, Element& e) {
    if (!n.value) return true;
    // Run this after apply_common: the data block and the id read here may have been replaced by
    // the line's own attributes.
    int buffer = e.data_block;
    if (&arr != &img.program) {
      if (const VariableType* t = variable_type_by_id(e.id)) buffer = t->buffer;
      else if (e.id == kListIndexId || e.id == kListStepId) buffer = kRealBuffer;
    }
    const Token& v = *n.value;
    if (buffer == kTextBuffer && v.kind == Token::text) return add_text(v.literal, n.line, e.data_index);
    if (buffer == kBoolBuffer && (v.value == "true" || v.value == "false")) {
      e.data_index = int32_t(img.bools.size());
      img.bools.push_back(v.value == "true");
      return true;
    }
    // number_value takes a node, so the bare token is wrapped in one with the line of the element.
    Node number;
    number.head = v;
    number.line = n.line;
    double d;
    if (buffer != kRealBuffer || !number_value(number, d)) return fail(n.line, "value= does not suit the element's data");
    e.data_index = int32_t(img.reals.size());
    img.reals.push_back(d);
    return true;
  }

  // The caption of a named element: the name, unless the source gives another or none.
  bool name_caption(const Node& n, const std::string& name, int32_t& caption) {
    // The index itself is filled in by apply_common, which must therefore run after this method;
    // making a text here would leave a needless entry in the table.
    if (n.caption_index) return true;  // set with the other attributes
    if (n.caption) return add_text(*n.caption, n.line, caption);
    if (n.nocaption) return true;
    return add_plain_text(name, n.line, caption);
  }

  // Records the exact flags of a finished element, if the source gives them.
  void note_flags(std::vector<Element>& arr, const Node& n, int32_t index) {
    if (n.flags) exact_flags.push_back({&arr, index, *n.flags, n.line});
  }

  bool apply_exact_flags() {
    for (std::vector<Element>* arr : {&img.global, &img.local, &img.program}) {
      // Flags decide which element is whose child, so the shape is measured before and after. If
      // the parents or subtree sizes differ, indexes noted earlier would no longer mean the same
      // places, and the build fails at the first line that gave exact flags for this array.
      TreeShape before = tree_shape(*arr);
      int line = 0;
      for (const ExactFlags& x : exact_flags)
        if (x.arr == arr) (*arr)[size_t(x.index)].flags = x.flags, line = line ? line : x.line;
      TreeShape after = tree_shape(*arr);
      if (before.parent != after.parent || before.size != after.size)
        return fail(line, "the flags given change the element tree");
    }
    return true;
  }

  // Lines below a node (not its arguments on the same line).
  static size_t first_sub_line(const Node& n) {
    // Arguments on the node's own line come first among its children, so the count of those is
    // also the index of the first line below. For `real n = 5` it is 2, the name and the value.
    size_t k = 0;
    while (k < n.children.size() && n.children[k].line == n.line) ++k;
    return k;
  }

  // Elements written as `@ID {...}` lines among declarations, with their sub-elements.
  bool raw_children(std::vector<Element>& arr, const Node& n, size_t from, int32_t parent) {
    std::vector<int32_t> kids;
    for (size_t k = from; k < n.children.size(); ++k) {
      int32_t ci;
      // With no callee, the names on these lines resolve as ordinary ones, not as arguments.
      if (!emit_expr(arr, n.children[k], nullptr, ci)) return false;
      kids.push_back(ci);
    }
    link_children(arr, parent, kids);
    return true;
  }

  // ---- literals ----

  bool number_value(const Node& n, double& v) {
    const std::string& s = n.head.value;
    // The form is "nan:" and 16 hexadecimal digits, 20 characters in all. The bits are copied
    // rather than computed, so the sign and payload of the NaN survive; a stray character among
    // the digits makes the parse stop early and is refused.
    if (s.size() == 20 && s.compare(0, 4, "nan:") == 0) {  // a NaN by its bits
      uint64_t bits = 0;
      auto r = std::from_chars(s.data() + 4, s.data() + s.size(), bits, 16);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return fail(n.line, "'" + s + "' is not a number");
      std::memcpy(&v, &bits, 8);
      return true;
    }
    // These four arrive as names rather than number tokens, so they are let past the test of the
    // token's kind.
    bool special = s == "inf" || s == "-inf" || s == "nan" || s == "-nan";
    if ((n.head.kind != Token::number && !special) || !read_decimal(s, v))
      return fail(n.line, "'" + s + "' is not a number");
    return true;
  }

  static bool literal_char_id(char c, int32_t& id) {
    // The digits have consecutive ids from 17, so '0' is 17 and '9' is 26. The number -2.5 becomes
    // the ids 10, 19, 27 and 22.
    if (c == '-') id = 10;
    else if (c == '.') id = 27;
    else if (c == 'e' || c == 'E') id = 28;
    else if (c >= '0' && c <= '9') id = 17 + (c - '0');
    else return false;
    return true;
  }

  // The literal characters of a number as children of `parent`.
  bool emit_literal_chars(std::vector<Element>& arr, const Node& n, int32_t parent) {
    std::vector<int32_t> kids;
    // The number is kept as it was written, not as a value, so 1.50 and 1.5 give different
    // elements. A '+' has no id here, which makes 1e+5 an error while 1e5 passes.
    for (char c : n.head.value) {
      int32_t id;
      if (!literal_char_id(c, id))
        return fail(n.line, "'" + n.head.value + "': a number literal has digits, '-', '.' and 'e' only");
      kids.push_back(push(arr, standard(id)));
    }
    link_children(arr, parent, kids);
    return true;
  }

  // A number literal: `num` with one literal character per character written.
  bool emit_number_literal(std::vector<Element>& arr, const Node& n, int32_t& index) {
    if (!n.children.empty()) return fail(n.line, "a number has no sub-elements");
    Element e = standard(kNumId);
    if (!apply_common(n, e) || !apply_value(arr, n, e)) return false;
    // The number element goes in before its characters, because children must stand directly
    // behind their parent.
    index = push(arr, e);
    note_pos(arr, index, n);
    if (!emit_literal_chars(arr, n, index)) return false;
    if (n.off) switch_off(arr, index);
    note_flags(arr, n, index);
    return true;
  }

  // ---- declarations (GLOBAL and LOCAL) ----

  bool initial_value(const Node& n, const VariableType& t, int32_t& data_index) {
    // Gives a declared variable the index of its starting value. children[0] is the name and
    // children[1], if on the same line, the value; lines further down are sub-elements and do not
    // count as arguments.
    const size_t args = first_sub_line(n);
    const Node* v = args > 1 ? &n.children[1] : nullptr;
    if (args > 2) return fail(n.line, "a declaration is: TYPE NAME [= VALUE]");
    // apply_common sets the index from the stated data afterwards, so no buffer entry is made
    // here.
    if (n.data) return true;  // stated outright
    if (t.buffer == kMusicBuffer && !v) {
      // A music variable without a value gets an empty piece of its own, as sounds do.
      data_index = int32_t(img.music.size());
      img.music.push_back(empty_music_record());
      return true;
    }
    // Handled ahead of the switch, so the music case there is left with values that are not names.
    if (t.buffer == kMusicBuffer && v->head.kind == Token::name) {
      // A music variable's value: a piece of the music section by name (or by number).
      auto it = music_names.find(v->head.value);
      if (it == music_names.end())
        return fail_at(*v, "no music is named '" + v->head.value + "'" + suggest(v->head.value, music_names));
      data_index = it->second;
      return true;
    }
    switch (t.buffer) {
      // A real without a value still gets an entry of its own, holding 0, so that two variables
      // never share storage through a common default. Texts and logics below do the same with an
      // empty text and false.
      case kRealBuffer: {
        double d = 0;
        if (v && !number_value(*v, d)) return false;
        data_index = int32_t(img.reals.size());
        img.reals.push_back(d);
        return true;
      }
      case kTextBuffer: {
        if (v && v->head.kind != Token::text) return fail(n.line, "a text variable's value is a text in quotes");
        TextLiteral lit;
        if (v) lit = v->head.literal;
        else lit.variants.emplace_back(-1, "");
        return add_text(lit, n.line, data_index);
      }
      case kBoolBuffer: {
        bool b = false;
        if (v) {
          if (v->head.value == "true") b = true;
          else if (v->head.value != "false") return fail(n.line, "a logic variable's value is true or false");
        }
        data_index = int32_t(img.bools.size());
        img.bools.push_back(b ? 1 : 0);
        return true;
      }
      case kSoundBuffer:
        // A sound variable without a value gets an empty entry of its own.
        if (!v) {
          data_index = int32_t(img.sounds.size());
          img.sounds.push_back(empty_sound_record());
          return true;
        }
        if (v->head.kind == Token::name) {
          auto it = sound_names.find(v->head.value);
          if (it == sound_names.end())
            return fail_at(*v, "no sound is named '" + v->head.value + "'" + suggest(v->head.value, sound_names));
          data_index = it->second;
          return true;
        }
        [[fallthrough]];
      case kMusicBuffer:
        // A number names the entry (music comes with its section later).
        if (v) {
          double d = 0;
          if (!number_value(*v, d)) return fail(n.line, "a media variable's value is the number of its entry");
          // The fraction is cut off, so 2.9 names entry 2.
          data_index = int32_t(d);
        } else {
          data_index = 0;
        }
        return true;
      default: {
        // A picture, background, map or sprite: the name or number of its entry.
        data_index = 0;
        // Unlike sounds and music, these get no entry of their own: without a value the variable
        // refers to entry 0.
        if (!v) return true;
        if (v->head.kind == Token::name) {
          const auto& table = media.of(media_kind_of(t.buffer));
          auto it = table.find(v->head.value);
          if (it == table.end())
            return fail_at(*v, "no " + std::string(t.keyword) + " is named '" + v->head.value + "'" +
                                   suggest(v->head.value, table));
          data_index = it->second;
          return true;
        }
        double d = 0;
        if (!number_value(*v, d)) return fail(n.line, "a media variable's value is the name or number of its entry");
        data_index = int32_t(d);
        return true;
      }
    }
  }

  // Makes one declaration, including whatever lies below it, and enters its name in `scope`. Lists
  // and `@ID` lines are passed on before the type is tested, since neither is a type keyword; an
  // `@ID` element is not entered in any scope.
  bool declare(std::vector<Element>& arr, const Node& n, std::vector<Variable>& scope, int32_t& index) {
    const VariableType* t = variable_type_by_keyword(n.head.value);
    if (n.head.value == "list") return declare_list(arr, n, scope, index);
    if (n.head.kind == Token::name && n.head.value.size() > 1 && n.head.value[0] == '@')
      return emit_expr(arr, n, nullptr, index);
    if (!t) return fail(n.line, "expected a declaration (real, text, logic, picture, ... or list), not '" +
                                    n.head.value + "'");
    if (n.children.empty() || n.children[0].head.kind != Token::name || !n.children[0].children.empty())
      return fail(n.line, "a declaration needs a name: " + std::string(t->keyword) + " NAME [= VALUE]");
    const std::string& name = n.children[0].head.value;
    // Only the given scope is searched. A function's parameters and locals share one scope, so
    // they may not repeat a name, but a local may carry the name of a global and then hides it in
    // that function.
    for (const Variable& v : scope)
      if (v.name == name) return fail(n.line, "'" + name + "' is declared twice");
    Element e = standard(t->id);
    if (!name_caption(n, name, e.caption)) return false;
    e.data_block = t->buffer;
    if (!initial_value(n, *t, e.data_index)) return false;
    if (!apply_common(n, e, true) || !apply_value(arr, n, e)) return false;
    index = push(arr, e);
    note_pos(arr, index, n);
    if (size_t sub = first_sub_line(n); sub < n.children.size()) {
      if (!raw_children(arr, n, sub, index)) return false;
    } else if (t->id == kSpriteId && !n.noproperties) {
      // The properties must directly follow the sprite, in table order and with nothing between,
      // because sprite_property counts from the sprite's index instead of searching. Lines written
      // below the declaration take the place of this set.
      std::vector<int32_t> kids;
      for (const SpriteProperty& p : kSpriteProperties) kids.push_back(push(arr, standard(p.id)));
      link_children(arr, index, kids);
    }
    if (n.off) switch_off(arr, index);
    note_flags(arr, n, index);
    scope.push_back({name, t->id, index});
    return true;
  }

  // The size is written as literal characters below the element, so `size 12` gives children 18
  // and 19. The index and step are values in the reals buffer instead. That is why size takes only
  // a number token, while the other two also accept forms such as inf.
  bool list_property(std::vector<Element>& arr, const Node& n, int32_t id, int32_t& index) {
    if (n.children.size() != 1 || (id == kListSizeId && n.children[0].head.kind != Token::number))
      return fail(n.line, n.head.value + " needs one number");
    Element e = standard(id);
    if (!apply_common(n, e) || !apply_value(arr, n, e)) return false;
    if (id == kListSizeId) {
      index = push(arr, e);
      if (!emit_literal_chars(arr, n.children[0], index)) return false;
    } else {
      double d;
      if (!number_value(n.children[0], d)) return false;
      // With the data stated outright the number is still checked, but it is not stored.
      if (!n.data) {
        e.data_block = kRealBuffer;
        e.data_index = int32_t(img.reals.size());
        img.reals.push_back(d);
      }
      index = push(arr, e);
    }
    if (n.off) switch_off(arr, index);
    note_flags(arr, n, index);
    return true;
  }

  // Adds a list and everything declared in it. The variables inside go to the scope handed in, so
  // bodies name them directly; the list's own name, if it has one, goes to a separate table.
  bool declare_list(std::vector<Element>& arr, const Node& n, std::vector<Variable>& scope, int32_t& index) {
    Element e = standard(kListId);
    size_t first = 0;
    std::string name;
    // A name has to stand on the line of `list` itself. Otherwise the first child is already a
    // property or an element of the list.
    if (!n.children.empty() && n.children[0].head.kind == Token::name && n.children[0].children.empty() &&
        n.children[0].line == n.line) {
      name = n.children[0].head.value;
      if (!name_caption(n, name, e.caption)) return false;
      first = 1;
    }
    if (!apply_common(n, e, !name.empty()) || !apply_value(arr, n, e)) return false;
    index = push(arr, e);
    note_pos(arr, index, n);
    if (!name.empty()) {
      std::vector<Variable>& lists = current ? current->lists : global_lists;
      for (const Variable& v : lists)
        if (v.name == name) return fail(n.line, "list '" + name + "' is declared twice");
      lists.push_back({name, kListId, index});
    }
    std::vector<int32_t> kids;
    for (size_t k = first; k < n.children.size(); ++k) {
      const Node& c = n.children[k];
      int32_t ci;
      const std::string& h = c.head.value;
      // Inside a list the words size, index and step are its properties; anything else is a
      // declaration, which may be another list.
      bool ok = h == "size"    ? list_property(arr, c, kListSizeId, ci)
                : h == "index" ? list_property(arr, c, kListIndexId, ci)
                : h == "step"  ? list_property(arr, c, kListStepId, ci)
                               : declare(arr, c, scope, ci);
      if (!ok) return false;
      kids.push_back(ci);
    }
    link_children(arr, index, kids);
    if (n.off) switch_off(arr, index);
    note_flags(arr, n, index);
    return true;
  }

  // ---- statements and expressions (PROGRAM) ----

  const Variable* find(const std::vector<Variable>& scope, const std::string& name) {
    for (const Variable& v : scope)
      if (v.name == name) return &v;
    return nullptr;
  }
  Function* find_function(const std::string& name) {
    // Functions titled by a text have an empty name. Without this test an empty search would find
    // the first of them, although nothing can call it.
    if (name.empty()) return nullptr;
    for (Function& f : functions)
      if (f.name == name) return &f;
    return nullptr;
  }

  // "hero.x" and its kin: the property child of a sprite variable.
  bool sprite_property(const std::string& name, Element& e) {
    // Splits at the last dot. e is written only when both halves are recognised, so emit_expr can
    // go on to try other meanings after a false.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string var = name.substr(0, dot), prop = name.substr(dot + 1);
    int k = 0;
    while (k < int(std::size(kSpriteProperties)) && prop != kSpriteProperties[k].name) ++k;
    if (k == int(std::size(kSpriteProperties))) return false;
    const Variable* v = current ? find(current->locals, var) : nullptr;
    // A local of the same name that is not a sprite does not stop the search; a global sprite is
    // still tried.
    if (v && v->type_id == kSpriteId) {
      e.ref_block = kRefLocal;
    } else if ((v = find(globals, var)) && v->type_id == kSpriteId) {
      e.ref_block = kRefGlobal;
    } else {
      return false;
    }
    // The reference goes to the property's own element, one past the sprite plus its place in the
    // table. For hero at index 10, hero.move has k = 3 and refers to 14.
    e.ref_index = v->index + 1 + k;
    e.id = kSpriteProperties[k].id;
    return true;
  }

  // "scores.size" and its kin: the list property element referring to the list.
  bool list_property(const std::string& name, Element& e) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string list = name.substr(0, dot), prop = name.substr(dot + 1);
    // 0 stands for a word that is none of the three, so a dotted name with another ending is left
    // for the later tests in emit_expr.
    int32_t id = prop == "size" ? kListSizeId : prop == "index" ? kListIndexId : prop == "step" ? kListStepId : 0;
    if (!id) return false;
    const Variable* v = current ? find(current->lists, list) : nullptr;
    if (v) {
      e.ref_block = kRefLocal;
    } else if ((v = find(global_lists, list))) {
      e.ref_block = kRefGlobal;
    } else {
      return false;
    }
    // In contrast to a sprite's property, the reference goes to the list element itself, and only
    // the id tells which property is meant.
    e.ref_index = v->index;
    e.id = id;
    return true;
  }

  // Appends one element with its whole subtree and reports its index. `callee` is the function
  // whose call this node is a direct child of, or null; its variables can then be named as
  // arguments.
  bool emit_expr(std::vector<Element>& arr, const Node& n, Function* callee, int32_t& index) {
    if (n.head.kind == Token::number) return emit_number_literal(arr, n, index);
    Element e;
    Function* call = nullptr;
    if (n.head.kind == Token::text) {
      e = standard(kTextConstId);
      if (!add_text(n.head.literal, n.line, e.caption)) return false;
      if (!n.children.empty()) return fail(n.line, "a text has no sub-elements");
    } else {
      const std::string& name = n.head.value;
      const Variable* v = nullptr;
      // The order of these tests is the rule of precedence: the callee's names, dotted properties,
      // the current function's locals, globals, functions, then standard elements. So a variable
      // hides a function or standard element of the same name, and a new test must be placed with
      // that in mind.
      if (callee && (v = find(callee->locals, name))) {
        e.ref_block = kRefLocal, e.ref_index = v->index, e.id = v->type_id;
      } else if (list_property(name, e) || sprite_property(name, e)) {
        // NAME.size, NAME.index, NAME.step of a list; NAME.x ... of a sprite
      } else if (n.is_key && callee) {
        return unknown_name(n, callee);
      } else if (current && (v = find(current->locals, name))) {
        e.ref_block = kRefLocal, e.ref_index = v->index, e.id = v->type_id;
      } else if ((v = find(globals, name))) {
        e.ref_block = kRefGlobal, e.ref_index = v->index, e.id = v->type_id;
      } else if ((call = find_function(name))) {
        // A bare mention refers to the definition in LOCAL; an ordinary one refers to the
        // declaration in GLOBAL, which an undeclared function does not have.
        if (n.bare) {
          e.ref_block = kRefLocal, e.ref_index = call->local_index, e.id = kFunctionId;
        } else {
          if (call->global_index < 0) return fail(n.line, "function '" + name + "' has no declaration to call it by");
          e.ref_block = kRefGlobal, e.ref_index = call->global_index, e.id = kFunctionId;
        }
      } else if (const ElementName* s = element_by_name(name)) {
        e = standard(s->id);
      } else if (name.size() > 1 && name[0] == '@' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
        // With a reference stated outright the element names no standard element.
        if (n.ref) e.id = std::atoi(name.c_str() + 1);
        else e = standard(std::atoi(name.c_str() + 1));
      } else {
        return unknown_name(n, callee);
      }
    }
    // Attributes come after the name is resolved, so a stated reference, id or data overrides what
    // the name gave.
    if (!apply_common(n, e) || !apply_value(arr, n, e)) return false;
    index = push(arr, e);
    note_pos(arr, index, n);
    std::vector<int32_t> kids;
    for (const Node& c : n.children) {
      int32_t ci;
      // unknown_name looks at the parent to recognise a misplaced declaration. The old value is
      // put back before the result is tested, so nested calls leave the field as they found it.
      const Node* keep = parent_node;
      parent_node = &n;
      // Only a call passes itself on. An argument that names a parameter leaves `call` null, so
      // the expressions below it resolve in the caller's scope, not the callee's.
      const bool ok = emit_expr(arr, c, call, ci);
      parent_node = keep;
      if (!ok) return false;
      kids.push_back(ci);
    }
    link_children(arr, index, kids);
    if (n.off) switch_off(arr, index);
    note_flags(arr, n, index);
    return true;
  }

  // `function NAME {...}` in the global section: the function's declaration stands here.
  bool place_declaration(const Node& d, int32_t& index) {
    if (d.children.size() != 1 || d.children[0].head.kind != Token::name)
      return fail(d.line, "a declaration in global is: function NAME");
    Function* f = find_function(d.children[0].head.value);
    if (!f) return fail(d.line, "no function is named '" + d.children[0].head.value + "'");
    Element e = standard(kFunctionId);
    // A caption choice on the placing line wins; without one, the caption follows the function's
    // own line.
    if (!(d.caption || d.nocaption || d.caption_index ? function_caption(d, *f, e.caption)
                                                      : function_caption(*f->node, *f, e.caption)))
      return false;
    e.data_block = kLocalBuffer;
    if (!apply_common(d, e, true) || !apply_value(img.global, d, e)) return false;
    index = push(img.global, e);
    if (d.off) switch_off(img.global, index);
    note_flags(img.global, d, index);
    f->placed = true;
    // The definition's index is not known yet, so the declaration is noted and build fills in its
    // data index with LOCAL. With stated data the line is left alone and does not become the
    // function's call target. If there are several others, calls use the first, but all of them
    // point at the definition.
    if (!d.data) {
      if (f->global_index < 0) f->global_index = index;
      f->declarations.push_back(index);
    }
    return true;
  }

  // A function's statements stand below its `do`. Without one, statements below the
  // function line, or indented below its last declaration, are reported where the `do`
  // is missing, not where they first name something unknown.
  bool statements_in_place(const Function& f) {
    // A check only, run before the function's children are declared, so that a missing `do` is
    // reported as such. kids[0] is the function's name or title, hence the loops from 1.
    const std::vector<Node>& kids = f.node->children;
    for (size_t k = 1; k < kids.size(); ++k)
      if (kids[k].head.value == "do") return true;
    // A `body NAME` section elsewhere also holds the statements. Reading children[0] is sound
    // because build has refused body sections without children.
    for (const Node* section : program_order)
      if (section && section->children[0].line == section->line && section->children[0].head.value == f.name)
        return true;
    const std::string where = "function " + (f.name.empty() ? std::string("\"...\"") : f.name);
    for (size_t k = 1; k < kids.size(); ++k) {
      const Node& c = kids[k];
      const std::string& h = c.head.value;
      const bool declaration = c.head.kind == Token::name &&
                               (variable_type_by_keyword(h) || h == "list" || h == "iparam" || h == "oparam" ||
                                (h.size() > 1 && h[0] == '@'));
      if (!declaration) {
        error = {file, c.line, "'" + h + "' is not a declaration: is `do` missing above this line? The statements "
                 "of a function stand below its `do`", c.head.column, false, "",
                 where + "\n  real n = 0        # declarations\n  do\n    " + h + " ...      # statements"};
        return false;
      }
      // Lines indented below a declaration (or below iparam's last one) that are no
      // `@ID` sub-elements: statements that lost their `do`.
      const Node* d = &c;
      // iparam and oparam are only groups, so the last declaration inside them is the one a lost
      // statement would be indented under.
      if ((h == "iparam" || h == "oparam") && !c.children.empty()) d = &c.children.back();
      if (size_t sub = first_sub_line(*d); variable_type_by_keyword(d->head.value) && sub < d->children.size()) {
        const Node& s = d->children[sub];
        if (s.head.kind != Token::name || s.head.value.size() < 2 || s.head.value[0] != '@') {
          error = {file, s.line, "this line is indented below a declaration: is `do` missing above it? The "
                   "statements of a function stand below its `do`", s.head.column, false, "",
                   where + "\n  real n = 0        # declarations\n  do\n    STATEMENTS"};
          return false;
        }
      }
    }
    return true;
  }

  // ---- sections ----

  // `texts`, `reals`, `logics` in the program section: values that start their buffers in
  // the order given, before every value the rest of the source makes.
  std::vector<const Node*> leading_values;
  // Has to run after the header is done, since texts need the languages and code pages, and before
  // anything else makes a text, so that the first line below `texts` becomes text entry 0.
  bool leading_entries(const Node& v) {
    for (const Node& c : v.children) {
      if (!c.children.empty()) return fail(c.line, v.head.value + ": one value a line");
      int32_t index;
      double d;
      if (v.head.value == "texts") {
        if (c.head.kind != Token::text) return fail(c.line, "texts: a text in quotes a line");
        if (!add_text(c.head.literal, c.line, index)) return false;
      } else if (v.head.value == "reals") {
        if (!number_value(c, d)) return fail(c.line, "reals: a number a line");
        img.reals.push_back(d);
      } else if (c.head.value == "true" || c.head.value == "false") {
        img.bools.push_back(c.head.value == "true");
      } else {
        return fail(c.line, "logics: true or false a line");
      }
    }
    return true;
  }

  bool program_header(const Node& n) {
    for (const Node& c : n.children) {
      const std::string& h = c.head.value;
      if (h == "languages") {
        languages_given = true;
        for (const Node& a : c.children) {
          const std::string& w = a.head.value;
          size_t colon = w.find(':');
          // Reads up to the colon, so 9:1250 gives language 9 here and code page 1250 below.
          int id = std::atoi(w.c_str());
          // 0 is kept: a block of language 0 matches no language.
          if (a.head.kind != Token::number || id < 0 || w[0] == '-')
            return fail(c.line, "languages: '" + w + "' is not a language id");
          if (colon != std::string::npos) code_page_override[id] = std::atoi(w.c_str() + colon + 1);
          note_language(id);
        }
        // `languages` alone: a program without texts and without language blocks.
      } else if (h == "default") {
        if (c.children.size() != 1 || c.children[0].head.kind != Token::number)
          return fail(c.line, "default needs one language id");
        default_language = std::atoi(c.children[0].head.value.c_str());
      } else if (h == "scrambled") {
        img.scrambled = true;
      } else if (h == "no_functions") {
        no_functions = true;
      } else if (h == "texts" || h == "reals" || h == "logics") {
        // Keeps a pointer into the parsed tree, which build_program holds for the whole build.
        leading_values.push_back(&c);  // made once the languages are known
      } else if (h == "unchecked") {
        unchecked = true;
      } else {
        return fail(c.line, "unknown program setting '" + h + "'");
      }
    }
    if (languages_given) {
      // With a languages line but no `default`, the first language listed becomes the default,
      // wherever in the section the lines stand.
      bool explicit_default = false;
      for (const Node& c : n.children) explicit_default |= c.head.value == "default";
      if (!explicit_default && !language_ids.empty()) default_language = language_ids[0];
    }
    return true;
  }

  // Every element within the nesting budget, which the checks, the decompiler and the
  // engine's compiler and executor rely on: they walk the tree by recursion. The parser
  // has kept the lines within it already; an element the builder adds below them (a
  // number's characters, a sprite's properties) may still lie one level too deep.
  bool shallow_enough() {
    for (std::vector<Element>* arr : {&img.global, &img.local, &img.program}) {
      const TreeShape t = tree_shape(*arr);
      // A negative result means nothing in this array lies too deep.
      const int32_t deep = first_too_deep(t, kBudgetNesting);
      if (deep < 0) continue;
      // The line of the element, else of the nearest element above it that has one.
      const std::vector<SourcePos>& pos = positions(*arr);
      int32_t at = deep;
      while (at >= 0 && (size_t(at) >= pos.size() || pos[size_t(at)].line == 0)) at = t.parent[size_t(at)];
      error = {file, at >= 0 ? pos[size_t(at)].line : 0, "nested too deep: elements may nest " +
                                                          std::to_string(kBudgetNesting) + " levels at most",
               at >= 0 ? pos[size_t(at)].column : 0};
      return false;
    }
    return true;
  }

  bool build(const std::vector<Node>& roots) {
    // Must come before anything adds to the image, as the sections below append to its buffers and
    // take indexes from their sizes.
    init_entries(img);
    const Node* header = nullptr;
    const Node* global = nullptr;
    const Node* media_sections[4] = {};
    const Node* music_section = nullptr;
    const Node* sounds_section = nullptr;
    // First only sorts the sections, so they may stand in any order in the source. The order of
    // the functions is kept, and it matters: the first is main.
    for (const Node& r : roots) {
      const std::string& h = r.head.value;
      MediaKind kind;
      if (r.head.kind != Token::name) return fail(r.line, "expected a section: program, global or function");
      if (h == kMusicSection) {
        if (music_section) return fail(r.line, "a second music section");
        music_section = &r;
      } else if (media_section_kind(h, kind)) {
        if (media_sections[int(kind)]) return fail(r.line, "a second " + h + " section");
        media_sections[int(kind)] = &r;
      } else if (h == "sounds") {
        if (sounds_section) return fail(r.line, "a second sounds section");
        sounds_section = &r;
      } else if (h == "program") {
        if (header) return fail(r.line, "a second program section");
        header = &r;
      } else if (h == "global") {
        if (global) return fail(r.line, "a second global section");
        global = &r;
      } else if (h == "function") {
        if (r.children.empty() || r.children[0].line != r.line ||
            (r.children[0].head.kind != Token::name && r.children[0].head.kind != Token::text))
          return fail(r.line, "function needs a name: function NAME, or function \"Title\" for one nobody calls");
        std::string name = r.children[0].head.kind == Token::name ? r.children[0].head.value : "";
        if (!name.empty() && find_function(name)) return fail(r.line, "function '" + name + "' is defined twice");
        functions.push_back({name, &r});
        // A null marks the place of a function's own body. There is exactly one for each function,
        // in the same order, and the PROGRAM stage counts on that.
        program_order.push_back(nullptr);
      } else if (h == "body") {
        // `body NAME`: that function's body stands here; `body` alone: one element below.
        const bool named = !r.children.empty() && r.children[0].line == r.line;
        // A named body may not give its name any arguments, and a nameless one must have exactly
        // one element below it. Later code reads children[0] without asking again.
        if (named ? r.children[0].head.kind != Token::name || !r.children[0].children.empty() : r.children.size() != 1)
          return fail(r.line, "body is: body NAME, with the function's statements below, or body with one element below");
        program_order.push_back(&r);
      } else {
        return fail(r.line, "unknown section '" + h + "'" +
                                did_you_mean(closest_names(h, {"program", "pictures", "backgrounds", "maps", "sprites",
                                                               "sounds", "music", "global", "function", "body"})) +
                                " (expected program, pictures, backgrounds, maps, sprites, sounds, music, global, function or body)");
      }
    }
    if (header && !program_header(*header)) return false;
    if (functions.empty() && !no_functions)
      return fail(roots.empty() ? 1 : roots.back().line, "a program needs a function (the first one is main)");
    if (!functions.empty() && no_functions) return fail(header->line, "no_functions, yet the program has a function");
    // Opens the default language's block ahead of any other, so a program without texts still has
    // one.
    if (!languages_given) note_language(default_language);
    // Texts without a prefix belong to the default language, or to the first block
    // when no block is in the default language.
    unprefixed_language = language_ids.empty() ? default_language : language_ids[0];
    for (int l : language_ids)
      if (l == default_language) unprefixed_language = l;
    for (const Node* v : leading_values)
      if (!leading_entries(*v)) return false;

    // Media first: declarations name their entries.
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash);
    for (MediaKind kind : kMediaOrder)
      if (const Node* m = media_sections[int(kind)])
        if (!build_media_section(*m, kind, file, dir, img, media, error)) return false;
    if (music_section && !build_music_section(*music_section, file, dir, img, music_names, error)) return false;
    if (sounds_section && !build_sounds_section(*sounds_section, file, dir, img, sound_names, error)) return false;

    // GLOBAL: variables and lists, then one declaration per function.
    // Declarations stand where `function NAME` lines place them; a function without such
    // a line gets one after the variables, unless it is `undeclared`.
    std::vector<int32_t> roots_g;
    if (global) {
      for (const Node& d : global->children) {
        int32_t i;
        if (d.head.kind == Token::name && d.head.value == "function") {
          if (!place_declaration(d, i)) return false;
        } else if (!declare(img.global, d, globals, i)) {
          return false;
        }
        roots_g.push_back(i);
      }
    }
    // Declarations for all functions exist before any body is made, which is what lets a body call
    // a function defined further down.
    for (Function& f : functions) {
      if (f.placed || f.node->undeclared) continue;
      Element e = standard(kFunctionId);
      if (!function_caption(*f.node, f, e.caption)) return false;
      e.data_block = kLocalBuffer;
      f.global_index = push(img.global, e);
      f.declarations.push_back(f.global_index);
      roots_g.push_back(f.global_index);
    }
    // Top-level elements have no parent for link_children to mark, so their chain is closed here;
    // LOCAL and PROGRAM do the same after their loops.
    for (size_t k = 0; k + 1 < roots_g.size(); ++k) img.global[roots_g[k]].flags |= kHasNext;

    // LOCAL: each function's definition with its parameters and locals.
    std::vector<int32_t> roots_l;
    for (Function& f : functions) {
      // Lists declared from here on belong to this function, and `list` lines look at current to
      // know it.
      current = &f;
      Element e = standard(kFunctionId);
      if (!function_caption(*f.node, f, e.caption)) return false;
      e.data_block = kProgramBuffer;
      if (!apply_common(*f.node, e, true) || !apply_value(img.local, *f.node, e)) return false;
      f.local_index = push(img.local, e);
      // Completes the declarations made in the GLOBAL stage, now that the definition has an index.
      for (int32_t d : f.declarations) img.global[size_t(d)].data_index = f.local_index;
      roots_l.push_back(f.local_index);
      std::vector<int32_t> kids;
      if (!statements_in_place(f)) return false;
      for (size_t k = 1; k < f.node->children.size(); ++k) {
        const Node& c = f.node->children[k];
        if (c.head.value == "do") continue;
        int32_t ci;
        if (c.head.value == "iparam" || c.head.value == "oparam") {
          Element g = standard(c.head.value == "iparam" ? kIparamId : kOparamId);
          if (!apply_common(c, g) || !apply_value(img.local, c, g)) return false;
          ci = push(img.local, g);
          std::vector<int32_t> vars;
          for (const Node& d : c.children) {
            int32_t vi;
            // Parameters land in f.locals beside the plain locals. The function's body finds them
            // there, and so does a call that names its arguments.
            if (!declare(img.local, d, f.locals, vi)) return false;
            vars.push_back(vi);
          }
          link_children(img.local, ci, vars);
          if (c.off) switch_off(img.local, ci);
          note_flags(img.local, c, ci);
        } else if (!declare(img.local, c, f.locals, ci)) {
          return false;
        }
        kids.push_back(ci);
      }
      link_children(img.local, f.local_index, kids);
      if (f.node->off) switch_off(img.local, f.local_index);
      note_flags(img.local, *f.node, f.local_index);
    }
    for (size_t k = 0; k + 1 < roots_l.size(); ++k) img.local[roots_l[k]].flags |= kHasNext;

    // PROGRAM: the bodies, where the functions or their `body NAME` sections stand.
    std::map<const Function*, const Node*> moved;  // function -> its `body NAME` section
    // Collected before any body is emitted, so a function whose body stands elsewhere can be
    // passed over at its own place, even when the `body` section comes later.
    for (const Node* section : program_order) {
      if (!section || section->children[0].line != section->line) continue;
      const Function* f = find_function(section->children[0].head.value);
      if (!f) return fail(section->line, "no function is named '" + section->children[0].head.value + "'");
      if (moved.count(f)) return fail(section->line, "a second body for function '" + f->name + "'");
      for (size_t k = 1; k < f->node->children.size(); ++k)
        if (f->node->children[k].head.value == "do")
          return fail(section->line, "function '" + f->name + "' has a do block and a body section");
      moved[f] = section;
    }
    std::vector<int32_t> roots_p;
    size_t next_function = 0;
    for (const Node* section : program_order) {
      Function* fp = nullptr;
      if (!section) {
        // The counter moves on even when the body was moved away; otherwise the next null would be
        // matched with the wrong function.
        fp = &functions[next_function++];
        if (moved.count(fp)) continue;
      } else if (section->children[0].line != section->line) {
        // A nameless body belongs to no function, so no locals may be found for it. Without this
        // line those of the function before it would still be in scope.
        current = nullptr;
        int32_t si;
        if (!emit_expr(img.program, section->children[0], nullptr, si)) return false;
        roots_p.push_back(si);
        continue;
      } else {
        fp = find_function(section->children[0].head.value);
      }
      Function& f = *fp;
      current = &f;
      Element e;
      e.ref_block = kRefLocal;
      e.ref_index = f.local_index;
      e.id = kFunctionId;
      // The two forms differ in where statements begin: in a `body` section children[0] is the
      // function's name, while below a `do` the statements start at 0.
      const Node* body = section;  // statements from children[1] on
      size_t first_statement = 1;
      if (!section) {
        first_statement = 0;
        for (size_t k = 1; k < f.node->children.size(); ++k)
          if (f.node->children[k].head.value == "do") {
            if (body) return fail(f.node->children[k].line, "a second do block in function '" + f.name + "'");
            body = &f.node->children[k];
          }
      }
      if (body && (!apply_common(*body, e) || !apply_value(img.program, *body, e))) return false;
      // A function with neither `do` nor body section still gets an element here, so its
      // definition has a body to point at.
      f.body_index = push(img.program, e);
      note_pos(img.program, f.body_index, body ? *body : *f.node);
      if (!f.node->data) img.local[f.local_index].data_index = f.body_index;
      roots_p.push_back(f.body_index);
      std::vector<int32_t> kids;
      if (body) {
        for (size_t k = first_statement; k < body->children.size(); ++k) {
          int32_t si;
          if (!emit_expr(img.program, body->children[k], nullptr, si)) return false;
          kids.push_back(si);
        }
      }
      link_children(img.program, f.body_index, kids);
      if (body && body->off) switch_off(img.program, f.body_index);
      if (body) note_flags(img.program, *body, f.body_index);
    }
    for (size_t k = 0; k + 1 < roots_p.size(); ++k) img.program[roots_p[k]].flags |= kHasNext;
    // Must wait until all links and switched-off marks are set, since those add bits that the
    // stated flags are meant to replace.
    if (!apply_exact_flags()) return false;

    // TEXT: one block per language, every text in each.
    img.default_language = default_language;
    for (int l : language_ids) {
      LanguageBlock b;
      b.id = l;
      b.code_page = code_page_of(l);
      for (const TextEntry& t : texts) {
        auto it = t.by_language.find(l);
        // A text without a variant in this language is stored empty instead of being skipped, so
        // that an index means the same text in each block.
        b.texts.push_back(it == t.by_language.end() ? std::string() : it->second);
      }
      img.languages.push_back(std::move(b));
    }
    return true;
  }
};

}  // namespace

// Returns true when `out` holds the new program. On failure `error` has the first reason and `out`
// is untouched. `messages`, when given, also receives warnings, and these may be present after a
// success.
bool build_program(const std::string& source, const std::string& file, ProgramImage& out, SourceError& error,
                   std::vector<SourceError>* messages) {
  std::vector<Node> roots;
  if (!parse_source(source, file, roots, error)) {
    if (messages) messages->push_back(error);
    return false;
  }
  // Built aside and moved out at the end, so a failure halfway cannot leave the caller with part
  // of a program.
  ProgramImage img;
  Builder b{file, error, img};
  // The depth is tested even for an `unchecked` program, and before check_program, which walks the
  // same tree.
  if (!b.build(roots) || !b.shallow_enough()) {
    if (messages) messages->push_back(error);
    return false;
  }
  if (!b.unchecked) {
    std::vector<SourceError> found;
    // Elements added by the builder after the last noted one have no position yet; this gives the
    // checking pass one entry per element.
    b.program_pos.resize(img.program.size());
    check_program(img, b.program_pos, file, source, found);
    bool failed = false;
    for (const SourceError& m : found)
      if (!m.warning && !failed) error = m, failed = true;
    if (messages) messages->insert(messages->end(), found.begin(), found.end());
    if (failed) return false;
  }
  out = std::move(img);
  return true;
}

}  // namespace velmo
