// trazzo_dump_file FILE [--lazy] [--time COLUMN]: what the loaders make of FILE, as plain text
// (see loaders/dump_file.hpp). Exits 1 when no dataset was loaded, 2 on a usage error.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "loaders/dump_file.hpp"

int main(int argc, char** argv) {
  bool lazy = false;
  std::optional<std::string> time_column;
  bool usage_error = argc < 2;
  for (int i = 2; i < argc && !usage_error; ++i) {
    const std::string option = argv[i];
    if (option == "--lazy") {
      lazy = true;
    } else if (option == "--time" && i + 1 < argc) {
      time_column = argv[++i];
    } else {
      usage_error = true;
    }
  }
  if (usage_error) {
    std::fprintf(stderr, "usage: trazzo_dump_file FILE [--lazy] [--time COLUMN]\n");
    return 2;
  }
  try {
    return trazzo::loaders::dump_file(argv[1], lazy, stdout, stderr, time_column) > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], e.what());
    return 1;
  }
}
