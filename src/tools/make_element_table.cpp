// Writes the element table (docs/elements.json) from the engine's name and rule tables,
// with the descriptions of docs/elements.md: make_element_table ELEMENTS.md OUT.json
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "authoring/element_signatures.hpp"
#include "platform/replace_file.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velmo_make_element_table ELEMENTS.md OUT.json\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "velmo_make_element_table: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string md((std::istreambuf_iterator<char>(in)), {});
  for (int32_t id : velmo::undescribed_custom_rules())
    std::fprintf(stderr, "velmo_make_element_table: element %d compiles by hand and has no signature\n", id);
  if (!velmo::replace_file(argv[2], velmo::element_table_json(md))) {
    std::fprintf(stderr, "velmo_make_element_table: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
