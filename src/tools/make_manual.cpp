// Writes the manual page velmo(1), made from the same table as `velmo --help`.
#include <cstdio>

#include "app/help.hpp"
#include "platform/replace_file.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.1\n", argv[0]);
    return 2;
  }
  if (!velmo::replace_file(argv[1], velmo::manual_page_roff())) return std::perror(argv[1]), 1;
  return 0;
}
