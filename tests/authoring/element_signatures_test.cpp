#include "authoring/element_signatures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "authoring/element_names.hpp"

namespace velmo {
namespace {

std::string read_doc(const char* name) {
  std::ifstream in(std::string(VELMO_TEST_DATA "/../docs/") + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The committed table is what the engine's tables give today; regenerate it with
// `cmake --build build/release --target element_table` after changing a rule.
TEST(ElementTable, CommittedJsonIsFresh) {
  const std::string md = read_doc("elements.md");
  ASSERT_FALSE(md.empty());
  const std::string committed = read_doc("elements.json");
  ASSERT_FALSE(committed.empty()) << "docs/elements.json is missing";
  EXPECT_TRUE(committed == element_table_json(md))
      << "docs/elements.json is stale: cmake --build build/release --target element_table";
}

TEST(ElementSignatures, EveryHandCompiledElementIsDescribed) {
  EXPECT_TRUE(undescribed_custom_rules().empty()) << "first: " << undescribed_custom_rules().front();
}

// What an element compiles as is what the name table says it is, and every named part
// is an element of kind part.
TEST(ElementSignatures, AgreeWithTheNameTable) {
  static const uint32_t kBits[] = {element_kind::statement, element_kind::number,     element_kind::logic,
                                   element_kind::text,      element_kind::picture,    element_kind::background,
                                   element_kind::map,       element_kind::sprite,     element_kind::sound,
                                   element_kind::music};
  for (const ElementName& e : all_elements()) {
    uint32_t forms = 0;
    for (const Signature& g : element_signatures(e.id)) {
      forms |= kBits[int(g.as)];
      for (const SignaturePart& p : g.parts) {
        const ElementName* n = element_by_id(p.id);
        ASSERT_NE(n, nullptr) << e.name << " part " << p.id;
        EXPECT_TRUE(n->kinds & element_kind::part) << e.name << " part " << n->name;
      }
    }
    EXPECT_EQ(forms, e.kinds & (element_kind::statement | element_kind::expression)) << e.name;
  }
}

TEST(ElementSignatures, ReadTheRuleForms) {
  struct Case {
    const char* name;
    ValueKind as;
    Shape shape;
    int operands;
    bool first_optional;
    ValueKind first_kind;
    int parts;
  };
  const Case cases[] = {
      {"caption_text", ValueKind::statement, Shape::fixed, 1, false, ValueKind::text, 0},  // unary
      {"key_test", ValueKind::logic, Shape::fixed, 1, true, ValueKind::number, 0},         // optional
      {"add", ValueKind::number, Shape::list, 0, false, ValueKind::number, 0},            // operator list
      {"text_mid", ValueKind::text, Shape::fixed, 0, false, ValueKind::number, 3},        // params
      {"sound_play", ValueKind::statement, Shape::fixed, 0, false, ValueKind::number, 6},  // custom, listed
      {"while", ValueKind::statement, Shape::fixed, 0, false, ValueKind::number, 2},       // by hand
      {"real", ValueKind::statement, Shape::variable, 1, false, ValueKind::number, 0},
      {"pi", ValueKind::number, Shape::fixed, 0, false, ValueKind::number, 0},            // constant
  };
  for (const Case& c : cases) {
    const ElementName* e = element_by_name(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    std::optional<Signature> g = element_signature(e->id, c.as);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->shape, c.shape) << c.name;
    ASSERT_EQ(int(g->operands.size()), c.operands) << c.name;
    if (c.operands) {
      EXPECT_EQ(g->operands[0].optional, c.first_optional) << c.name;
      EXPECT_EQ(g->operands[0].kind, c.first_kind) << c.name;
    }
    EXPECT_EQ(int(g->parts.size()), c.parts) << c.name;
  }
  // A missing `while_cond` counts as false, a missing `if_cond` as true.
  EXPECT_EQ(element_signature(6, ValueKind::statement)->parts[0].def, 0.0);
  EXPECT_EQ(element_signature(2, ValueKind::statement)->parts[0].def, 1.0);
  EXPECT_FALSE(element_signature(2, ValueKind::number));
}

}  // namespace
}  // namespace velmo
