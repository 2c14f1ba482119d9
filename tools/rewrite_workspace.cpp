// trazzo_rewrite_workspace SOURCE [TARGET]: reads the workspace file SOURCE and writes it back
// to TARGET (SOURCE itself when none is given), as a save of it writes it right after its load,
// with the time of the save it names: a file the program wrote comes back byte for byte. Needs
// no window. Exits 1 when SOURCE cannot be read or TARGET written, 2 on a usage error;
// files the workspace could not restore are named on stderr.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/utf8_path.hpp"
#include "platform/system_info.hpp"
#include "workspace/rewrite.hpp"

int main(int argc, char** argv) {
  namespace workspace = trazzo::workspace;
  // As UTF-8 on every system, so that a file named in any letters is found.
  const std::vector<std::string> args = trazzo::platform::command_line_arguments(argc, argv);
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: trazzo_rewrite_workspace SOURCE [TARGET]\n");
    return 2;
  }
  const auto source = trazzo::core::path_from_utf8(args.front());
  const auto target = args.size() == 2 ? trazzo::core::path_from_utf8(args[1]) : source;
  try {
    const workspace::LoadedWorkspace loaded = workspace::rewrite_workspace(source, target);
    for (const workspace::UnrestoredFile& file : loaded.unrestored)
      std::fprintf(stderr, "not restored: %s (%s), written back as it was read\n",
                   file.file.label.c_str(), file.reason.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot rewrite %s: %s\n", args.front().c_str(), e.what());
    return 1;
  }
}
