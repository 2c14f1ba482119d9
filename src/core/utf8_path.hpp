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

// A path as text that names it byte for byte, for a file that keeps paths (a workspace): the
// UTF-8 of utf8_path, but for each byte of a name that is no UTF-8 (a Latin-1 letter, as old
// archives unpack), which goes as U+0000 followed by the character of the byte's value (U+0080
// to U+00FF). No path holds U+0000, so the text of every other path is its UTF-8 as it always
// was, and such text kept before reads as it always did.
std::string stored_path_text(const std::filesystem::path& path);
// The path that text of stored_path_text names (on Windows, whose names are all Unicode, a byte
// of another system's name reads as the character of its value).
std::filesystem::path path_from_stored_text(std::string_view text);

}  // namespace trazzo::core
