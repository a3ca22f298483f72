// Writes the manual page velmo(1), made from the same table as `velmo --help`.
#include <cstdio>

#include "app/help.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.1\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "w");
  if (!f) return std::perror(argv[1]), 1;
  const std::string page = velmo::manual_page_roff();
  bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : 1;
}
