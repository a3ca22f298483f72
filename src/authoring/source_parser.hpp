// The source format's syntax: lines, indentation and tokens, parsed into a tree of
// nodes. What the nodes mean is the builder's business.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

// One text in one or more languages; language -1 is the program's default language.
struct TextLiteral {
  std::vector<std::pair<int, std::string>> variants;  // (language id or -1, UTF-8 text)
};

struct Token {
  enum Kind { name, number, text, open, close, assign, key, attributes };
  Kind kind = name;
  std::string value;    // name, number as written, key name, attribute text
  TextLiteral literal;  // for text
  int column = 0;
};

struct Node {
  int line = 0;
  Token head;
  std::vector<Node> children;
  // Attributes from a trailing {...}
  bool off = false;
  int bits = 0;
  int icon = -1;
  std::optional<TextLiteral> caption;
  std::optional<int32_t> caption_index;  // caption=#N: text N as it stands
  // Attributes that state an element's fields outright, for containers whose elements
  // the readable form does not describe: no caption, a call straight to a definition, the
  // exact flag word, function id, reference and data, and the IMPORT name.
  bool nocaption = false;
  bool bare = false;
  bool undeclared = false;    // a function without a declaration in GLOBAL
  bool noproperties = false;  // a sprite variable without its property elements
  std::optional<int32_t> flags, id;
  std::optional<std::pair<int32_t, int32_t>> ref, data;
  std::optional<std::string> import_name;
  std::optional<Token> value;  // value=: a new entry of the element's buffer holding it
  bool is_key = false;  // head was "name=": the node names a parameter of its parent
};

// A message of the builder: an error, or a warning (what is legal but almost surely a
// slip; `name` is what `# ok: NAME` on its line silences). `form` is the element's expected
// form, shown below the message.
struct SourceError {
  std::string file;
  int line = 0;
  std::string message;
  int column = 0;  // 0: not known
  bool warning = false;
  std::string name;
  std::string form;
  std::string text() const;
};

// Parses a whole source text into top-level nodes. Returns false and fills `error` at
// the first syntax error.
bool parse_source(const std::string& text, const std::string& file, std::vector<Node>& out, SourceError& error);

// Writes a text literal back in source syntax; bytes are UTF-8 already.
std::string quote_text(const std::string& utf8);

}  // namespace velmo
