/*
 * Turns source text into a tree of nodes, and text back into its quoted form. parse_source goes
 * line by line: it measures the indent, has the parser cut the rest into tokens and build one node
 * from them, then hangs that node under the nearest line above with a smaller indent. The parser's
 * functions pass along one position that each moves forward, and the first failure fills the
 * caller's error and travels up as false. Texts inside braces go through the same literal reader
 * as texts on the line.
 */
#include "authoring/source_parser.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "runtime/checked_size.hpp"

namespace velmo {
namespace {

// Nodes may nest as deep as elements may, plus the section line and the `do` line that
// stand above a program's elements. Deeper ones are refused before anything recurses
// over them: the parser itself, the builder, and the nodes' own destructors.
constexpr int kMostNodeLevels = kBudgetNesting + 2;

// The number shown is the limit for elements, two less than the node limit tested in parse_atom,
// because the section and `do` lines are not elements.
std::string too_deep_message() {
  return "nested too deep: elements may nest " + std::to_string(kBudgetNesting) + " levels at most";
}

// Holds references, so the file name and the error object must outlive it. parse_source advances
// `line` before each line is read; nodes and messages take their line number from it.
struct Parser {
  const std::string& file;
  SourceError& error;
  int line = 0;

  // Gives false so that a caller can write `return fail(...)`. The column stays 0, which
  // SourceError::text leaves out.
  bool fail(const std::string& msg) {
    error = {file, line, msg};
    return false;
  }
  bool fail_at(int column, const std::string& msg) {
    error = {file, line, msg, column};
    return false;
  }

  // What may stand in an unquoted word: `-`, `.`, `:` and the bytes of UTF-8 characters all count.
  // The unsigned parameter keeps those bytes from comparing as negative.
  static bool name_char(unsigned char c) {
    return c > ' ' && c != '(' && c != ')' && c != '"' && c != '{' && c != '}' && c != '=' && c != '|' &&
           c != '#';
  }

  // Expects s[i] to be the opening quote, which it skips without looking, and on success leaves i
  // just past the closing one.
  bool read_string(const std::string& s, size_t& i, std::string& out) {
    ++i;  // opening quote
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) return fail("unfinished escape in text");
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        // One digit, not an octal number: \01 is a zero byte followed by the character 1.
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
          if (i + 2 > s.size() || !std::isxdigit((unsigned char)s[i]) || !std::isxdigit((unsigned char)s[i + 1]))
            return fail("\\x needs two hexadecimal digits");
          // Raw bytes of the code page travel as U+F700 + byte so that the builder
          // can tell them from characters (a private-use range nobody types).
          unsigned b = unsigned(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16));
          unsigned cp = 0xF700 + b;
          // For example \x41 becomes U+F741, the three UTF-8 bytes EF 9D 81, and quote_text turns
          // these back into \x41.
          out += char(0xE0 | (cp >> 12));
          out += char(0x80 | ((cp >> 6) & 0x3F));
          out += char(0x80 | (cp & 0x3F));
          i += 2;
          break;
        }
        default: return fail(std::string("unknown escape \\") + e + " in text");
      }
    }
    if (i >= s.size()) return fail("text without closing quote");
    ++i;
    return true;
  }

  // A text literal: "a" | 7:"b" | ...
  bool read_text_literal(const std::string& s, size_t& i, Token& t) {
    // `"a" | 7:"b"` gives the variants (-1, "a") and (7, "b"), in the order written.
    t.kind = Token::text;
    while (true) {
      int lang = -1;
      if (std::isdigit((unsigned char)s[i])) {
        size_t j = i;
        while (j < s.size() && std::isdigit((unsigned char)s[j])) ++j;
        if (j >= s.size() || s[j] != ':' || j + 1 >= s.size() || s[j + 1] != '"')
          return fail("expected LANGUAGE:\"text\" after |");
        lang = std::atoi(s.substr(i, j - i).c_str());
        i = j + 1;
      }
      std::string v;
      if (!read_string(s, i, v)) return false;
      t.literal.variants.emplace_back(lang, std::move(v));
      // A second index looks past the blanks, so that i stays right behind the quote when no |
      // follows.
      size_t j = i;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
      if (j < s.size() && s[j] == '|') {
        ++j;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
        if (j >= s.size() || !(s[j] == '"' || std::isdigit((unsigned char)s[j])))
          return fail("expected a text after |");
        i = j;
        continue;
      }
      return true;
    }
  }

  // Starts at the indent but indexes the whole line, so columns count bytes from the line's start,
  // the first being 1. A carriage return is skipped like a blank, which lets lines ending in CR LF
  // through.
  bool tokenize(const std::string& s, size_t i, std::vector<Token>& out) {
    while (i < s.size()) {
      unsigned char c = s[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '#') break;  // comment to the end of the line
      Token t;
      t.column = int(i) + 1;
      // A language prefix has to be recognised before the word branch: `:` is a name character, so
      // 7:"b" would otherwise become the number `7:` and a separate text.
      size_t digits_end = s.find_first_not_of("0123456789", i);
      bool language_prefix = std::isdigit(c) && digits_end != std::string::npos && s.compare(digits_end, 2, ":\"") == 0;
      if (c == '"' || language_prefix) {
        if (!read_text_literal(s, i, t)) return false;
      } else if (c == '(') {
        t.kind = Token::open, ++i;
      } else if (c == ')') {
        t.kind = Token::close, ++i;
      } else if (c == '=') {
        t.kind = Token::assign, ++i;
      } else if (c == '{') {
        // The content is kept raw for apply_attributes to read later. A } inside a quoted text
        // does not end it, as in {caption="a}b"}.
        size_t j = i + 1;
        bool quoted = false;
        while (j < s.size() && (quoted || s[j] != '}')) {
          if (quoted && s[j] == '\\') ++j;  // an escape inside a text: skip what it escapes
          else if (s[j] == '"') quoted = !quoted;
          ++j;
        }
        // A backslash at the very end of the line takes j one past the size.
        if (j > s.size()) j = s.size();
        if (j >= s.size()) return fail("attributes without closing }");
        t.kind = Token::attributes;
        t.value = s.substr(i + 1, j - i - 1);
        i = j + 1;
      } else if (name_char(c)) {
        size_t j = i;
        while (j < s.size() && name_char((unsigned char)s[j])) ++j;
        t.value = s.substr(i, j - i);
        i = j;
        const std::string& v = t.value;
        // -5, .5 and -.5 are numbers, a lone - is a name. What follows the first digit is not
        // checked here; the spelling is kept as written.
        bool numeric = std::isdigit((unsigned char)v[0]) ||
                       (v.size() > 1 && (v[0] == '-' || v[0] == '.') &&
                        (std::isdigit((unsigned char)v[1]) || (v[1] == '.' && v.size() > 2)));
        t.kind = numeric ? Token::number : Token::name;
        // The = must touch the name: `x=5` gives a key and a number, `x = 5` a name, an assign and
        // a number.
        if (i < s.size() && s[i] == '=' && t.kind == Token::name) {
          t.kind = Token::key;
          ++i;
        }
      } else {
        return fail(std::string("unexpected character '") + char(c) + "'");
      }
      out.push_back(std::move(t));
    }
    return true;
  }

  // A 32-bit whole number, decimal or 0x hexadecimal, negative allowed.
  static bool whole_number(const std::string& v, int32_t& out) {
    if (v.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long num = std::strtoll(v.c_str(), &end, 0);
    // Values up to UINT32_MAX are taken and keep their bits, so 0xFFFFFFFF and -1 both give -1.
    // Trailing characters are refused, and on failure `out` is left alone.
    if (*end || errno || num < INT32_MIN || num > UINT32_MAX) return false;
    out = int32_t(uint32_t(num));
    return true;
  }

  // Reads the raw text between braces into the node's fields. Blanks and commas both separate
  // entries, and a later entry for the same field replaces the earlier one.
  bool apply_attributes(const std::string& text, Node& n) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
      if (i >= text.size()) break;
      size_t j = i;
      while (j < text.size() && (std::isalnum((unsigned char)text[j]) || text[j] == '_')) ++j;
      std::string key = text.substr(i, j - i);
      if (key.empty()) return fail("bad attribute list {" + text + "}");
      i = j;
      // These words take no value. In off=1 the = is left over, so the next round finds an empty
      // key and fails.
      if (bool* flag = key == "off"            ? &n.off
                       : key == "nocaption"    ? &n.nocaption
                       : key == "bare"         ? &n.bare
                       : key == "undeclared"   ? &n.undeclared
                       : key == "noproperties" ? &n.noproperties
                                               : nullptr) {
        *flag = true;
        continue;
      }
      if (i >= text.size() || text[i] != '=') return fail("attribute " + key + " needs a value");
      ++i;
      // caption=#12 puts 12 into caption_index, while a quoted caption goes into n.caption.
      if (key == "caption" && i < text.size() && text[i] == '#') {
        j = ++i;
        while (j < text.size() && text[j] != ' ' && text[j] != ',') ++j;
        int32_t k;
        if (!whole_number(text.substr(i, j - i), k)) return fail("caption=# needs a text number");
        n.caption_index = k;
        i = j;
        continue;
      }
      if (key == "caption") {
        Token t;
        if (i >= text.size() || !(text[i] == '"' || std::isdigit((unsigned char)text[i])))
          return fail("caption needs a text");
        if (!read_text_literal(text, i, t)) return false;
        n.caption = t.literal;
        continue;
      }
      if (key == "value") {
        Token t;
        // A leading digit means a text just when the digits run straight into :" here. In value=5
        // caption=7:"x" the first :" lies further on, so 5 stays a number.
        if (i < text.size() && (text[i] == '"' || (std::isdigit((unsigned char)text[i]) && text.find(":\"", i) != std::string::npos &&
                                                   text.find_first_not_of("0123456789", i) == text.find(":\"", i)))) {
          if (!read_text_literal(text, i, t)) return false;
        } else {
          size_t j = i;
          while (j < text.size() && text[j] != ' ' && text[j] != ',') ++j;
          // true and false also end up in a number token, with their spelling kept; nothing here
          // checks it.
          t.kind = Token::number;
          t.value = text.substr(i, j - i);
          i = j;
          if (t.value.empty()) return fail("value needs a number, true, false or a text");
        }
        n.value = std::move(t);
        continue;
      }
      if (key == "import") {
        Token t;
        if (i >= text.size() || text[i] != '"') return fail("import needs a text");
        if (!read_text_literal(text, i, t)) return false;
        if (t.literal.variants.size() != 1) return fail("import needs one text");
        n.import_name = t.literal.variants[0].second;
        continue;
      }
      j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != ',') ++j;
      std::string v = text.substr(i, j - i);
      i = j;
      if (key == "ref" || key == "data") {
        // ref=3:12 gives the pair 3 and 12. Both halves go through whole_number, so either may be
        // negative or hexadecimal.
        size_t colon = v.find(':');
        int32_t block, index;
        if (colon == std::string::npos || !whole_number(v.substr(0, colon), block) ||
            !whole_number(v.substr(colon + 1), index))
          return fail("attribute " + key + " needs BLOCK:INDEX");
        (key == "ref" ? n.ref : n.data) = std::pair{block, index};
        continue;
      }
      int32_t num;
      if (!whole_number(v, num)) return fail("attribute " + key + " needs a whole number");
      if (key == "bits") n.bits = int(num);
      else if (key == "icon") n.icon = int(num);
      else if (key == "flags") n.flags = num;
      else if (key == "id") n.id = num;
      else return fail("unknown attribute " + key);
    }
    return true;
  }

  // One line's tokens into a node at nesting level `level`: HEAD [=] ARG... [{attributes}]
  bool build_line(std::vector<Token>& toks, Node& node, int level) {
    size_t i = 0;
    if (!parse_atom(toks, i, node, true, level)) return false;
    while (i < toks.size()) {
      // A lone "=" only reads well: "x = expr" is "x expr", "real x = 5" is "real x 5".
      if (toks[i].kind == Token::assign) {
        ++i;
        continue;
      }
      if (toks[i].kind == Token::attributes) {
        // Braces met here belong to the line's own node: `f (g 1) {off}` marks f, while in `f (g 1
        // {off})` parse_atom gives them to g.
        if (!apply_attributes(toks[i].value, node)) return false;
        ++i;
        continue;
      }
      // Parsed in place: only this child's own children grow while it is parsed.
      Node& child = node.children.emplace_back();
      child.line = line;
      if (!parse_atom(toks, i, child, false, level + 1)) return false;
    }
    return true;
  }

  // An atom at nesting level `level`: NAME, NUMBER, TEXT, KEY=ATOM or (HEAD ARG...).
  bool parse_atom(std::vector<Token>& toks, size_t& i, Node& n, bool line_head, int level) {
    n.line = line;
    if (i >= toks.size()) return fail("expected a value");
    Token& t = toks[i];
    if (level > kMostNodeLevels) return fail_at(t.column, too_deep_message());
    switch (t.kind) {
      case Token::name:
      case Token::number:
      case Token::text:
        n.head = t;
        ++i;
        return true;
      case Token::key: {
        n.head = t;
        // Stored as a name, with is_key recording that it was written with =. Inside a line, x=5
        // becomes x with the one child 5.
        n.head.kind = Token::name;
        n.is_key = true;
        ++i;
        if (line_head) return true;  // "key= ..." at a line start: the rest are its children
        return parse_atom(toks, i, n.children.emplace_back(), false, level + 1);
      }
      case Token::open: {
        ++i;
        // Parentheses add no node of their own: the head is read into n and the rest become its
        // children, so (f a b) is f with two children.
        if (!parse_atom(toks, i, n, false, level)) return false;
        while (i < toks.size() && toks[i].kind != Token::close) {
          if (toks[i].kind == Token::attributes) {
            if (!apply_attributes(toks[i].value, n)) return false;
            ++i;
            continue;
          }
          if (!parse_atom(toks, i, n.children.emplace_back(), false, level + 1)) return false;
        }
        if (i >= toks.size()) return fail("missing )");
        ++i;
        return true;
      }
      case Token::close: return fail("unexpected )");
      case Token::assign: return fail("unexpected =");
      case Token::attributes: return fail("attributes must follow an element");
    }
    return fail("unexpected token");
  }
};

}  // namespace

bool parse_source(const std::string& text, const std::string& file, std::vector<Node>& out, SourceError& error) {
  Parser p{file, error};
  std::vector<Node> roots;
  // The open nodes, outermost first, each the last child of the one before. A node is
  // added only to an open node once every deeper one has been closed, so the vector it
  // grows holds no open node, and the pointers stay good.
  std::vector<Node*> open;
  // indents[k] is the indent of open[k]. The two grow and shrink together, and the indents rise
  // strictly from the outermost inwards.
  std::vector<int> indents;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string s = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++p.line;
    size_t ind = 0;
    while (ind < s.size() && (s[ind] == ' ' || s[ind] == '\t')) {
      // Checked before the line is known to be blank or a comment, so a tab in the indent fails
      // there too.
      if (s[ind] == '\t') return p.fail("use spaces, not tabs, to indent");
      ++ind;
    }
    std::vector<Token> toks;
    if (!p.tokenize(s, ind, toks)) return false;
    // Blank and comment lines close nothing, so their indent has no effect on the tree.
    if (toks.empty()) {
      if (eol == text.size()) break;
      continue;
    }
    int indent = int(ind);
    // With lines open at 0, 2 and 4, a new one at 2 closes the 4 and the 2 and goes under the 0;
    // one at 3 closes just the 4 and goes under the 2.
    while (!indents.empty() && indents.back() >= indent) {
      indents.pop_back();
      open.pop_back();
    }
    Node node;
    node.line = p.line;
    // Open lines and nested arguments draw on the same limit: under two open lines this node is at
    // level 3 and its arguments at level 4.
    if (!p.build_line(toks, node, int(open.size()) + 1)) return false;
    // A line at indent 0 is closed just by another at 0, so this can happen only on the first line
    // that has content.
    if (indents.empty() && indent != 0) return p.fail("the first line of a section must not be indented");
    std::vector<Node>& siblings = open.empty() ? roots : open.back()->children;
    siblings.push_back(std::move(node));
    open.push_back(&siblings.back());
    indents.push_back(indent);
    if (eol == text.size()) break;
  }
  // Handed over at the end, so on failure the caller's `out` keeps what it had.
  out = std::move(roots);
  return true;
}

// Gives FILE:LINE:COLUMN: MESSAGE, without the column when it is 0. The name in brackets is added
// to warnings alone.
std::string SourceError::text() const {
  std::string t = file + ":" + std::to_string(line) + (column > 0 ? ":" + std::to_string(column) : "") + ": " +
                  (warning ? "warning: " : "") + message;
  if (warning && !name.empty()) t += " [" + name + "]";
  // The expected form, indented below the message.
  size_t at = 0;
  // An empty form adds nothing, and a final newline in it adds no empty line.
  while (at < form.size()) {
    size_t eol = form.find('\n', at);
    if (eol == std::string::npos) eol = form.size();
    t += "\n    | " + form.substr(at, eol - at);
    at = eol + 1;
  }
  return t;
}

std::string quote_text(const std::string& s) {
  std::string q = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as below 32; they go out unchanged
    // unless they form a raw byte's mark.
    unsigned char c = s[i];
    // Raw code page bytes (see read_string).
    if (c == 0xEF && i + 2 < s.size() && (uint8_t(s[i + 1]) & 0xFC) == 0x9C) {
      unsigned cp = ((c & 0x0F) << 12) | ((uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F);
      if (cp >= 0xF700 && cp <= 0xF7FF) {
        static const char* hex = "0123456789ABCDEF";
        unsigned b = cp - 0xF700;
        q += "\\x";
        q += hex[b >> 4];
        q += hex[b & 15];
        i += 2;
        continue;
      }
    }
    switch (c) {
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      case '\0': q += "\\0"; break;
      case '\\': q += "\\\\"; break;
      case '"': q += "\\\""; break;
      default:
        if (c < 32 || c == 127) {
          static const char* hex = "0123456789ABCDEF";
          q += "\\x";
          q += hex[c >> 4];
          q += hex[c & 15];
        } else {
          q += char(c);
        }
    }
  }
  return q + "\"";
}

}  // namespace velmo
