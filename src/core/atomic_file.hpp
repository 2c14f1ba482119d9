#pragma once

#include <filesystem>
#include <string_view>

namespace trazzo::core {

// Writes `content` to a temporary file in the folder of `path`, then renames it over
// `path`, so a crash or a full disk never leaves a truncated file behind. Throws
// std::filesystem::filesystem_error (or std::runtime_error) when it fails; the old
// file is then untouched.
void write_file_atomic(const std::filesystem::path& path, std::string_view content);

}  // namespace trazzo::core
