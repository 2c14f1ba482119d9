// trazzo_dump_file FILE [--lazy] [--time COLUMN]: what the loaders make of FILE, as plain text
// (see loaders/dump_file.hpp). Exits 1 when no dataset was loaded, 2 on a usage error.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8_path.hpp"
#include "loaders/dump_file.hpp"
#include "platform/memory.hpp"
#include "platform/system_info.hpp"

int main(int argc, char** argv) {
  // What the loaders make of the file on the heap the program runs on, set up before any
  // thread starts as the program does.
  trazzo::platform::return_large_blocks_to_system();
  // As UTF-8 on every system, so that a file named in any letters is found.
  const std::vector<std::string> args = trazzo::platform::command_line_arguments(argc, argv);
  bool lazy = false;
  std::optional<std::string> time_column;
  bool usage_error = args.empty();
  for (std::size_t i = 1; i < args.size() && !usage_error; ++i) {
    const std::string& option = args[i];
    if (option == "--lazy") {
      lazy = true;
    } else if (option == "--time" && i + 1 < args.size()) {
      time_column = args[++i];
    } else {
      usage_error = true;
    }
  }
  if (usage_error) {
    std::fprintf(stderr, "usage: trazzo_dump_file FILE [--lazy] [--time COLUMN]\n");
    return 2;
  }
  try {
    return trazzo::loaders::dump_file(trazzo::core::path_from_utf8(args.front()), lazy, stdout,
                                      stderr, time_column) > 0
               ? 0
               : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot load %s: %s\n", args.front().c_str(), e.what());
    return 1;
  }
}
