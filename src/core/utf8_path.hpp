#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trazzo::core {

// A path as UTF-8, for libraries that take a file name as UTF-8 text on every system and for
// text the program shows or stores.
std::string utf8_path(const std::filesystem::path& path);

// The path that UTF-8 text names: a preference, a name typed or read from a file, a file name
// built from a channel's or a stream's name. Every text the program turns into a path goes
// through here: on Windows a path made from a narrow string reads it in the C runtime's code
// page, which mangles every letter outside ASCII.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace trazzo::core
