// trazzo_dump_file FILE [--lazy]: what the loaders make of FILE, as plain text (see
// loaders/dump_file.hpp). Exits 1 when no dataset was loaded, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <exception>

#include "loaders/dump_file.hpp"

int main(int argc, char** argv) {
  const bool lazy = argc == 3 && std::strcmp(argv[2], "--lazy") == 0;
  if (argc != 2 && !lazy) {
    std::fprintf(stderr, "usage: trazzo_dump_file FILE [--lazy]\n");
    return 2;
  }
  try {
    return trazzo::loaders::dump_file(argv[1], lazy, stdout, stderr) > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], e.what());
    return 1;
  }
}
