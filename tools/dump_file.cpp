// trazzo_dump_file FILE [--lazy] [--time COLUMN] [--columns A,B,...]: what the loaders make of
// FILE, as plain text (see loaders/dump_file.hpp). Exits 1 when no dataset was loaded, 2 on a
// usage error; --help prints the usage.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8_path.hpp"
#include "loaders/dump_file.hpp"
#include "platform/memory.hpp"
#include "platform/system_info.hpp"

namespace {

constexpr const char* usage =
    "usage: trazzo_dump_file FILE [--lazy] [--time COLUMN] [--columns A,B,...]\n"
    "  --lazy        read the file on demand, as the program reads a large file\n"
    "  --time COLUMN take COLUMN as the time of a file of one table\n"
    "  --columns A,B write only the time and the named columns (as the dump names them);\n"
    "                on demand, they alone are read, with one read\n";

// The names of a comma-separated list; none for an empty name.
std::optional<std::vector<std::string>> names_of(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t begin = 0;;) {
    const std::size_t comma = std::min(list.find(',', begin), list.size());
    if (comma == begin) return std::nullopt;
    names.push_back(list.substr(begin, comma - begin));
    if (comma == list.size()) return names;
    begin = comma + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // What the loaders make of the file on the heap the program runs on, set up before any
  // thread starts as the program does.
  trazzo::platform::return_large_blocks_to_system();
  // As UTF-8 on every system, so that a file named in any letters is found.
  const std::vector<std::string> args = trazzo::platform::command_line_arguments(argc, argv);
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
  bool lazy = false;
  std::optional<std::string> time_column;
  std::vector<std::string> columns;
  bool usage_error = args.empty() || args.front().starts_with("--");
  for (std::size_t i = 1; i < args.size() && !usage_error; ++i) {
    const std::string& option = args[i];
    if (option == "--lazy") {
      lazy = true;
    } else if (option == "--time" && i + 1 < args.size()) {
      time_column = args[++i];
    } else if (option == "--columns" && i + 1 < args.size()) {
      const auto names = names_of(args[++i]);
      usage_error = !names;
      if (names) columns.insert(columns.end(), names->begin(), names->end());
    } else {
      usage_error = true;
    }
  }
  if (usage_error) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    return trazzo::loaders::dump_file(trazzo::core::path_from_utf8(args.front()), lazy, stdout,
                                      stderr, time_column, columns) > 0
               ? 0
               : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot load %s: %s\n", args.front().c_str(), e.what());
    return 1;
  }
}
