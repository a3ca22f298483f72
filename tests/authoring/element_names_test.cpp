/*
 * Checks the element table for consistency (ids, names, kinds, families and both lookups), against
 * values written out by hand here, and against docs/elements.md. Entries come from all_elements()
 * or from the lookups by id and name, and the tests share no state that changes. The document test
 * first parses the file into rows keyed by id, then compares in both directions; kinds_text gives
 * it the text form of a kind mask.
 */
#include "authoring/element_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {
namespace {

namespace k = element_kind;

// Holds for a lower-case letter followed by lower-case letters, digits and single underscores, the
// last character not an underscore: digit_0 passes, while 0digit, a__b and a_ fail. The empty
// string is refused first, because s[0] and s.back() need a character.
bool is_snake_identifier(std::string_view s) {
    if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return s.back() != '_' && s.find("__") == std::string_view::npos;
}

// Goes through the bits from the lowest up, so the order of the names does not depend on how a
// mask was put together; a mask of 0 gives an empty string. The document's kinds column has to use
// this order and the same comma and space, as it is compared as plain text.
std::string kinds_text(uint32_t kinds) {
    std::string out;
    for (int i = 0; i < k::count; ++i) {
        uint32_t bit = 1u << i;
        if ((kinds & bit) == 0) continue;
        if (!out.empty()) out += ", ";
        // One bit at a time, since a combined mask has no name: element_kind_name returns null for
        // it, and a null pointer must not be appended to a string.
        out += element_kind_name(bit);
    }
    return out;
}

// A family used in the table but absent here fails the record check, so a new family has to be
// added to this set as well. The string_view keys compare by content, not by pointer.
const std::set<std::string_view> kFamilies = {
    "control", "variables", "runtime", "number",  "logic",    "text",
    "graphics", "board",    "sprites", "drawing", "sound",    "music",
    "input",   "controls",  "files",   "time",    "console",  "comm",
};

TEST(ElementTable, IdsSortedUniqueAndInRange) {
    auto all = all_elements();
    ASSERT_GT(all.size(), 600u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_GE(all[i].id, 0);
        EXPECT_LT(all[i].id, element_key_base) << "an id must not collide with the key range";
        if (i > 0) {
            // Strictly less, so one comparison of neighbours shows both that the ids ascend and
            // that none repeats.
            EXPECT_LT(all[i - 1].id, all[i].id) << "at index " << i;
        }
    }
}

// A null name or family ends the test, because the checks after it read the string; the other
// failures are collected so that one run reports them for the whole table.
TEST(ElementTable, NamesUniqueValidAndRecordsComplete) {
    std::set<std::string_view> seen;
    for (const ElementName& e : all_elements()) {
        ASSERT_NE(e.name, nullptr) << e.id;
        EXPECT_TRUE(is_snake_identifier(e.name)) << e.id << " " << e.name;
        EXPECT_TRUE(seen.insert(e.name).second) << "duplicate name " << e.name;
        EXPECT_NE(e.kinds, 0u) << e.name;
        EXPECT_EQ(e.kinds & ~k::all, 0u) << e.name;
        ASSERT_NE(e.family, nullptr) << e.name;
        EXPECT_TRUE(kFamilies.count(e.family)) << e.name << " has family " << e.family;
    }
}

TEST(ElementTable, LookupsAgreeBothWays) {
    for (const ElementName& e : all_elements()) {
        // Addresses are compared, so a lookup has to return the table's own entry and not another
        // one with equal contents.
        EXPECT_EQ(element_by_id(e.id), &e) << e.id;
        EXPECT_EQ(element_by_name(e.name), &e) << e.name;
    }
    // Ids in the gaps of the table, and around its ends, are unknown.
    std::set<int32_t> known;
    for (const ElementName& e : all_elements()) known.insert(e.id);
    for (int32_t id = -2; id <= 800; ++id) {
        if (!known.count(id)) {
            EXPECT_EQ(element_by_id(id), nullptr) << id;
        }
    }
    // A key is not an id: 3 is in the table, but its key 20003 must not find it.
    EXPECT_EQ(element_by_id(element_key(3)), nullptr);
    // The near misses show that names match whole and exactly: wrong case, a trailing space, a
    // trailing underscore. Only sprite is a real name in this list, and it must be found although
    // sprite_ next to it must not.
    for (std::string_view bad : {"", "IF", "if ", "sprite", "sprite_", "zzz", "+", "0"}) {
        const ElementName* e = element_by_name(bad);
        if (bad == "sprite") {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->id, 49);
        } else {
            EXPECT_EQ(e, nullptr) << "'" << bad << "'";
        }
    }
}

struct KnownPair {
    int32_t id;
    const char* name;
    uint32_t kinds;
    const char* family;
};

// Pins ids to names, which the consistency checks cannot do: with the names of 7 and 8 exchanged
// the table would still be sorted and unique, and both lookups would still agree, but this test
// would fail.
TEST(ElementTable, WellKnownElements) {
    const KnownPair cases[] = {
        {1, "group", k::structure, "control"},
        {2, "if", k::statement, "control"},
        {3, "if_cond", k::part, "control"},
        {4, "then", k::part, "control"},
        {5, "else", k::part, "control"},
        {6, "while", k::statement, "control"},
        {7, "while_cond", k::part, "control"},
        {8, "while_body", k::part, "control"},
        {9, "break", k::statement, "control"},
        {10, "minus", k::literal, "number"},
        {11, "case", k::statement, "control"},
        {15, "default", k::part, "control"},
        {16, "num", k::number, "number"},
        {17, "digit_0", k::literal | k::number, "number"},
        {26, "digit_9", k::literal | k::number, "number"},
        {27, "dot", k::literal, "number"},
        {28, "exponent", k::literal, "number"},
        {29, "eq", k::logic, "logic"},
        {39, "add", k::number, "number"},
        {43, "real", k::variable | k::statement | k::number, "variables"},
        {47, "function", k::structure | k::statement | k::expression, "variables"},
        {51, "text", k::variable | k::statement | k::text, "variables"},
        {53, "iparam", k::structure, "variables"},
        {54, "oparam", k::structure, "variables"},
        {56, "list", k::structure, "variables"},
        {73, "return", k::statement, "control"},
        {104, "random", k::number, "number"},
        {110, "exp", k::number, "number"},
        {122, "wait", k::statement, "graphics"},
        {244, "command_line", k::text, "runtime"},
        {245, "return_code", k::statement | k::number, "runtime"},
        {247, "repeat", k::statement, "control"},
        {248, "repeat_count", k::part, "control"},
        {250, "sprite_x", k::statement | k::number, "sprites"},
        {253, "sprite_move", k::logic, "sprites"},
        {255, "list_size", k::structure | k::number, "variables"},
        {256, "list_index", k::structure | k::statement | k::number, "variables"},
        {257, "list_step", k::structure | k::statement | k::number, "variables"},
        {299, "sound_play", k::statement, "sound"},
        {303, "graph_color", k::part, "drawing"},
        {367, "textout", k::statement, "drawing"},
        {391, "background_block_x", k::part, "board"},
        {397, "language", k::statement | k::number, "runtime"},
        {399, "sound_play_volume", k::part, "sound"},
        {580, "command_line_param", k::text, "runtime"},
        {581, "program_file", k::text, "runtime"},
        {632, "file_sprite", k::statement | k::sprite, "sprites"},
        {638, "fullscreen", k::statement | k::logic, "graphics"},
        {646, "sound_equal", k::logic, "sound"},
        {743, "code_page", k::statement | k::number, "runtime"},
        {751, "file_alias", k::statement | k::text, "files"},
    };
    for (const KnownPair& c : cases) {
        const ElementName* e = element_by_id(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_STREQ(e->name, c.name) << c.id;
        EXPECT_EQ(e->kinds, c.kinds) << c.name << ": " << kinds_text(e->kinds);
        EXPECT_STREQ(e->family, c.family) << c.name;
    }
}

TEST(ElementTable, VariableTypesAreExactlyTheNine) {
    std::set<int32_t> vars;
    for (const ElementName& e : all_elements()) {
        if (e.kinds & k::variable) vars.insert(e.id);
    }
    EXPECT_EQ(vars, (std::set<int32_t>{43, 44, 45, 46, 48, 49, 51, 63, 246}));
    // Each variable type reads as exactly one category and assigns as a statement.
    for (int32_t id : vars) {
        uint32_t cats = element_by_id(id)->kinds & k::expression;
        EXPECT_NE(cats, 0u) << id;
        // Clearing the lowest set bit leaves 0 only if at most one bit was set; together with the
        // check above that means exactly one. For binary 0110 the result is 0100, which fails.
        EXPECT_EQ(cats & (cats - 1), 0u) << id;
        EXPECT_TRUE(element_by_id(id)->kinds & k::statement) << id;
    }
}

TEST(ElementTable, LiteralCharactersAreTheNumberLiteralSet) {
    std::set<int32_t> lits;
    for (const ElementName& e : all_elements()) {
        if (e.kinds & k::literal) lits.insert(e.id);
    }
    EXPECT_EQ(lits, (std::set<int32_t>{10, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}));
}

// Families that later work compiles as a whole: spot-check that their ranges
// are complete, so a missing id shows up here rather than as a silently dropped element.
TEST(ElementTable, DenseRangesComplete) {
    // Both ends are part of the range. A must_have of 0 asks only that the ids exist, since
    // masking with 0 gives 0 for whatever kinds an element has.
    struct Range {
        int32_t first, last;
        uint32_t must_have;
    };
    const Range ranges[] = {
        {1, 17, 0},                   // control pieces and literals
        {29, 49, 0},                  // comparisons, logic, arithmetic, variables
        {89, 111, k::number},         // mathematical functions
        {113, 120, k::number},        // angle constants
        {134, 233, k::number},        // key code constants
        {260, 275, k::statement},     // character square fields and flags
        {303, 346, 0},                // drawing commands and their parameters
        {349, 353, k::number},        // more key code constants
        {367, 379, 0},                // textout and its parameters
        {387, 401, 0},                // background display, layer images, sound play parts
        {427, 436, 0},                // CD audio
        {466, 482, 0},                // file values
        {484, 515, 0},                // time and more files
        {529, 547, 0},                // sound functions
        {549, 568, 0},                // map functions
        {570, 583, 0},                // sprite clip, console, program
        {593, 607, 0},                // controls
        {650, 671, 0},                // network
        {733, 739, k::number},        // bit operations
    };
    for (const Range& r : ranges) {
        for (int32_t id = r.first; id <= r.last; ++id) {
            const ElementName* e = element_by_id(id);
            ASSERT_NE(e, nullptr) << "missing id " << id;
            EXPECT_EQ(e->kinds & r.must_have, r.must_have) << e->name;
        }
    }
}

TEST(ElementTable, KindNames) {
    EXPECT_STREQ(element_kind_name(k::statement), "statement");
    EXPECT_STREQ(element_kind_name(k::music), "music");
    EXPECT_STREQ(element_kind_name(k::structure), "structure");
    EXPECT_EQ(element_kind_name(0), nullptr);
    EXPECT_EQ(element_kind_name(k::number | k::logic), nullptr);
    // The kinds fill bits 0 to count - 1, so this is the first bit that belongs to none.
    EXPECT_EQ(element_kind_name(1u << k::count), nullptr);
    EXPECT_EQ(element_key(3), 20003);
    EXPECT_EQ(element_key(391), 20391);
}

// The reference must describe every id of the table, with the same name, kinds
// and family, so the two cannot drift apart.
TEST(ElementDoc, DescribesEveryElementAsTheTableDoes) {
    std::ifstream in(VELMO_TEST_DATA "/../docs/elements.md");
    ASSERT_TRUE(in) << "cannot open docs/elements.md";

    struct Row {
        std::string name, kinds, family;
    };
    std::map<int32_t, Row> rows;
    std::string line, family;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            // Family sections end their heading with the tag in backticks.
            size_t close = line.rfind('`');
            // Without a backtick npos is passed on and the family becomes empty. The search from
            // close - 1 cannot wrap around, since the line begins with a heading mark and so close
            // is at least 3.
            size_t open = close == std::string::npos ? close : line.rfind('`', close - 1);
            family = (open != std::string::npos && close > open) ? line.substr(open + 1, close - open - 1) : "";
            continue;
        }
        // Only rows whose third character is a digit count, which drops table headings, separator
        // rows and prose. The length is tested first because line[2] is read.
        if (line.size() < 3 || line[0] != '|' || line[2] < '0' || line[2] > '9') continue;
        std::vector<std::string> cells;
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) {
            size_t b = cell.find_first_not_of(' ');
            size_t e = cell.find_last_not_of(' ');
            cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        }
        // Id, name, kinds and description are needed. More cells are accepted, so a bar inside a
        // description does no harm.
        ASSERT_GE(cells.size(), 4u) << line;
        int32_t id = std::stoi(cells[0]);
        std::string name = cells[1];
        ASSERT_TRUE(name.size() > 2 && name.front() == '`' && name.back() == '`') << line;
        EXPECT_FALSE(cells[3].empty()) << "no description for " << id;
        // emplace keeps the first row when an id comes again and reports it through second. The
        // row takes the family of the latest heading.
        EXPECT_TRUE(rows.emplace(id, Row{name.substr(1, name.size() - 2), cells[2], family}).second)
            << "id " << id << " described twice";
    }

    for (const ElementName& e : all_elements()) {
        auto it = rows.find(e.id);
        ASSERT_NE(it, rows.end()) << "docs/elements.md lacks id " << e.id << " (" << e.name << ")";
        EXPECT_EQ(it->second.name, e.name) << e.id;
        EXPECT_EQ(it->second.kinds, kinds_text(e.kinds)) << e.name;
        EXPECT_EQ(it->second.family, e.family) << e.name;
    }
    for (const auto& [id, row] : rows) {
        EXPECT_NE(element_by_id(id), nullptr) << "docs/elements.md describes unknown id " << id;
    }
}

}  // namespace
}  // namespace velmo
