/*
 * Converts between RTF and runs of equally styled UTF-8 text. Reading is one pass over the bytes:
 * run() splits them into groups, control words and characters, control_word() changes the style on
 * top of a stack, and text() adds a character to the last run or starts a new one when the style
 * differs. Writing first collects the colours of all runs, since the colour table stands ahead of
 * the text, then gives each run its full style. The writer ends with a \par that the reader takes
 * off again, so a text's own last line break survives the round trip.
 */
#include "platform/rich_text.hpp"

#include <cstdio>
#include <cstdlib>

namespace velmo {
namespace {

// The state of one group: '{' copies it and '}' goes back to the outer copy, so a change lasts
// until its group ends.
struct Style {
  bool bold = false, italic = false, underline = false;
  int colour = 0;  // index into the colour table; 0 is the automatic colour
  int half_points = 0;
  bool skip = false;  // inside a destination whose text is not shown
  int unicode_skip = 1;
};

// Windows-1252 bytes 0x80..0x9F; the others are Latin-1.
const char16_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                            0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Picks the length by the size of the code point, six bits to each following byte: 0x20AC becomes
// E2 82 AC.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool is_skipped_destination(const std::string& w) {
  static const char* const kSkip[] = {"fonttbl", "stylesheet", "info", "pict", "header", "footer", "object",
                                      "listtable", "listoverridetable", "rsidtbl", "generator", "themedata",
                                      "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "fldinst"};
  for (const char* s : kSkip)
    if (w == s) return true;
  return false;
}

struct Parser {
  const std::string& in;
  size_t pos = 0;
  std::vector<Style> stack{Style{}};
  std::vector<uint32_t> colours{0};  // 0xRRGGBB by \cf index
  bool in_colour_table = false;
  int red = 0, green = 0, blue = 0;
  std::vector<RichRun> runs;
  int pending_skip = 0;  // fallback characters of a \u still to skip
  uint32_t high_surrogate = 0;

  Style& s() { return stack.back(); }

  // Hidden text is dropped before the fallback count is looked at, so it does not use that count
  // up.
  void text(uint32_t c) {
    if (s().skip) return;
    if (pending_skip > 0) {
      --pending_skip;
      return;
    }
    RichRun r;
    r.bold = s().bold, r.italic = s().italic, r.underline = s().underline;
    r.half_points = s().half_points;
    // Index 0 and indices beyond the table leave the run without a colour, so the lookup stays in
    // range.
    if (s().colour > 0 && size_t(s().colour) < colours.size()) r.rgb = colours[size_t(s().colour)], r.has_colour = true;
    // Runs are compared when a character arrives, so style changes with no text between them make
    // no empty runs.
    if (runs.empty() || !(runs.back().bold == r.bold && runs.back().italic == r.italic &&
                          runs.back().underline == r.underline && runs.back().half_points == r.half_points &&
                          runs.back().has_colour == r.has_colour && runs.back().rgb == r.rgb))
      runs.push_back(r);
    append_utf8(runs.back().text, c);
  }

  void control_word(const std::string& w, bool has_n, int n) {
    if (in_colour_table) {
      if (w == "red") red = n;
      else if (w == "green") green = n;
      else if (w == "blue") blue = n;
      return;
    }
    if (w == "colortbl") {
      in_colour_table = true;
      // Keeps stray characters of the table out of the text; run() handles the ';' that ends an
      // entry before text() is asked.
      s().skip = true;
      colours.clear();  // entry 0 is the first, usually empty: the automatic colour
      return;
    }
    if (is_skipped_destination(w)) {
      // Set on the current group's copy, so the text shows again after the closing brace.
      s().skip = true;
      return;
    }
    // A bare \b or any number but 0 switches on; \b0 switches off.
    const bool on = !has_n || n != 0;
    if (w == "b") s().bold = on;
    else if (w == "i") s().italic = on;
    else if (w == "ul") s().underline = on;
    else if (w == "ulnone") s().underline = false;
    else if (w == "cf") s().colour = n;
    else if (w == "fs") s().half_points = n;
    else if (w == "plain") {
      // Only the character formatting is reset. Losing `skip` here would let the text of a hidden
      // destination appear.
      bool skip = s().skip;
      int uc = s().unicode_skip;
      s() = Style{};
      s().skip = skip, s().unicode_skip = uc;
    } else if (w == "par" || w == "line") text('\n');
    else if (w == "tab") text('\t');
    else if (w == "uc") s().unicode_skip = n;
    else if (w == "u") {
      // RTF writes the unit as a signed 16-bit number: -10179 stands for 55357, which is 0xD83D.
      uint32_t unit = uint32_t(n < 0 ? n + 65536 : n) & 0xFFFF;
      if (unit >= 0xD800 && unit < 0xDC00) {
        high_surrogate = unit;
      } else if (unit >= 0xDC00 && unit < 0xE000 && high_surrogate) {
        text(0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
        high_surrogate = 0;
      } else {
        text(unit);
      }
      // Set after text(), which would otherwise count the character itself as its own fallback and
      // drop it.
      pending_skip = s().unicode_skip;
    } else if (w == "emdash") text(0x2014);
    else if (w == "endash") text(0x2013);
    else if (w == "lquote") text(0x2018);
    else if (w == "rquote") text(0x2019);
    else if (w == "ldblquote") text(0x201C);
    else if (w == "rdblquote") text(0x201D);
    else if (w == "bullet") text(0x2022);
  }

  void run() {
    while (pos < in.size()) {
      char c = in[pos++];
      if (c == '{') {
        stack.push_back(s());
      } else if (c == '}') {
        // The colour table ends with the group that began it, recognised by an outer group that is
        // not hidden.
        if (in_colour_table && stack.size() > 1 && s().skip && !stack[stack.size() - 2].skip) in_colour_table = false;
        // The bottom style stays even with too many closing braces, because s() needs an element
        // to return.
        if (stack.size() > 1) stack.pop_back();
      } else if (c == '\\') {
        if (pos >= in.size()) break;
        char d = in[pos];
        if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
          std::string word;
          while (pos < in.size() && ((in[pos] >= 'a' && in[pos] <= 'z') || (in[pos] >= 'A' && in[pos] <= 'Z')))
            word += char(in[pos++] | 0x20);
          bool has_n = false, neg = false;
          long n = 0;
          if (pos < in.size() && in[pos] == '-') neg = true, ++pos;
          while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') {
            // Further digits are consumed but no longer counted, so the value stays below 10000000
            // and fits an int.
            if (n < 1000000) n = n * 10 + (in[pos] - '0');
            has_n = true;
            ++pos;
          }
          // One space ends a control word and belongs to it; a second one would be text.
          if (pos < in.size() && in[pos] == ' ') ++pos;
          control_word(word, has_n, int(neg ? -n : n));
        } else if (d == '\'') {
          ++pos;
          unsigned v = 0;
          for (int k = 0; k < 2 && pos < in.size(); ++k, ++pos) {
            char h = in[pos];
            v = v * 16 + unsigned(h >= 'a' ? h - 'a' + 10 : h >= 'A' ? h - 'A' + 10 : h - '0') % 16;
          }
          // For example \'93 gives k1252[19], the left double quote 0x201C. Outside 0x80..0x9F the
          // byte is already the code point.
          text(v >= 0x80 && v < 0xA0 ? k1252[v - 0x80] : v);
        } else {
          ++pos;
          if (d == '*') s().skip = true;  // an optional destination this reader does not know
          else if (d == '~') text(0xA0);
          else if (d == '_') text(0x2011);
          else if (d == '\n' || d == '\r') text('\n');
          else if (d == '\\' || d == '{' || d == '}') text(uint8_t(d));
        }
      } else if (c == '\r' || c == '\n') {
        // Line breaks of the file are not text.
      } else if (in_colour_table && c == ';') {
        // A ';' closes an entry. The one right after \colortbl stores index 0, so the first real
        // colour gets index 1.
        colours.push_back(uint32_t(red & 255) << 16 | uint32_t(green & 255) << 8 | uint32_t(blue & 255));
        red = green = blue = 0;
      } else {
        // Text bytes are UTF-8 already when a writer put them raw.
        unsigned char u = uint8_t(c);
        if (u < 0x80) {
          text(u);
        } else if (!s().skip) {
          if (pending_skip > 0) {
            --pending_skip;
            continue;
          }
          // Lets text() choose or start the run with the right style, then swaps the placeholder
          // for the raw byte. Hidden and fallback bytes were sorted out above, so text() does
          // append and runs.back() exists.
          text('?');
          runs.back().text.pop_back();
          runs.back().text += c;
        }
      }
    }
  }
};

}  // namespace

std::vector<RichRun> parse_rich_text(const std::string& rtf) {
  Parser p{rtf};
  p.run();
  // A document ends its last paragraph with \par; the text does not end with a break.
  if (!p.runs.empty() && !p.runs.back().text.empty() && p.runs.back().text.back() == '\n') {
    // Takes off one break, and the run too if it held nothing else.
    p.runs.back().text.pop_back();
    if (p.runs.back().text.empty()) p.runs.pop_back();
  }
  return p.runs;
}

std::string write_rich_text(const std::vector<RichRun>& runs) {
  std::vector<uint32_t> colours;
  for (const RichRun& r : runs) {
    if (!r.has_colour) continue;
    // Each colour is listed once, in order of first use.
    bool seen = false;
    for (uint32_t c : colours) seen |= c == r.rgb;
    if (!seen) colours.push_back(r.rgb);
  }
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}";
  if (!colours.empty()) {
    out += "{\\colortbl ;";
    char buf[64];
    for (uint32_t c : colours) {
      std::snprintf(buf, sizeof buf, "\\red%u\\green%u\\blue%u;", (c >> 16) & 255, (c >> 8) & 255, c & 255);
      out += buf;
    }
    out += "}";
  }
  out += "\n\\uc1\\pard\\f0";
  for (const RichRun& r : runs) {
    int cf = 0;
    for (size_t k = 0; k < colours.size(); ++k)
      if (r.has_colour && colours[k] == r.rgb) cf = int(k) + 1;
    char buf[96];
    // \plain clears what the run before left on, so each run states its whole style.
    std::snprintf(buf, sizeof buf, "\\plain\\f0%s%s%s\\cf%d", r.bold ? "\\b" : "", r.italic ? "\\i" : "",
                  r.underline ? "\\ul" : "", cf);
    out += buf;
    if (r.half_points > 0) out += "\\fs" + std::to_string(r.half_points);
    // Ends the last control word; without it, letters or digits of the text would be read as part
    // of that word.
    out += ' ';
    const std::string& t = r.text;
    for (size_t i = 0; i < t.size();) {
      unsigned char c = uint8_t(t[i]);
      uint32_t cp = c;
      size_t n = 1;
      // The length comes from the lead byte. A sequence cut short by the end of the text falls
      // through to a shorter case.
      if (c >= 0xF0 && i + 3 < t.size()) cp = (c & 7u) << 18 | (t[i + 1] & 63u) << 12 | (t[i + 2] & 63u) << 6 | (t[i + 3] & 63u), n = 4;
      else if (c >= 0xE0 && i + 2 < t.size()) cp = (c & 15u) << 12 | (t[i + 1] & 63u) << 6 | (t[i + 2] & 63u), n = 3;
      else if (c >= 0xC0 && i + 1 < t.size()) cp = (c & 31u) << 6 | (t[i + 1] & 63u), n = 2;
      i += n;
      if (cp == '\n') out += "\\par\n";
      else if (cp == '\t') out += "\\tab ";
      else if (cp == '\\' || cp == '{' || cp == '}') out += '\\', out += char(cp);
      else if (cp < 0x80) out += char(cp);
      else if (cp < 0x10000) out += "\\u" + std::to_string(int(int16_t(uint16_t(cp)))) + "?";
      else {
        // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00, written as -10179 and -8704.
        uint32_t v = cp - 0x10000;  // as a surrogate pair
        out += "\\u" + std::to_string(int(int16_t(uint16_t(0xD800 + (v >> 10))))) + "?";
        out += "\\u" + std::to_string(int(int16_t(uint16_t(0xDC00 + (v & 0x3FF))))) + "?";
      }
    }
  }
  out += "\\par\n}";
  return out;
}

}  // namespace velmo
