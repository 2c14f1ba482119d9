#pragma once

#include <filesystem>
#include <string>

namespace trazzo::core {

// A path as UTF-8, for libraries that take a file name as UTF-8 text on every system (on
// Windows a path's own narrow form is in the ANSI code page, which loses letters).
std::string utf8_path(const std::filesystem::path& path);

}  // namespace trazzo::core
