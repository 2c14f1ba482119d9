#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

namespace trazzo::test {

// Where this machine holds the real export `name` that a test reads: in the folder
// TRAZZO_REAL_FILES names, else in the shared folder beside the source tree (a clone's
// ../shared/real-files, or a worktree's one more level up); none where it holds none.
inline std::optional<std::filesystem::path> real_file(std::string_view name) {
  const std::filesystem::path source(TRAZZO_SOURCE_DIR);
  std::optional<std::filesystem::path> given;
  if (const char* folder = std::getenv("TRAZZO_REAL_FILES")) given = folder;
  for (const auto& folder : {given.value_or(std::filesystem::path{}),
                             source / "../shared/real-files", source / "../../shared/real-files"})
    if (!folder.empty() && std::filesystem::exists(folder / name)) return folder / name;
  return std::nullopt;
}

}  // namespace trazzo::test
