#pragma once
// Fonts of the system that draw what the program's own font lacks (Chinese, Japanese and Korean
// letters, among others).

#include <filesystem>
#include <vector>

namespace trazzo::platform {

// Font files of the system with wide coverage of the world's letters, in the order to take
// glyphs from them; only those that exist.
std::vector<std::filesystem::path> fallback_font_files();

}  // namespace trazzo::platform
