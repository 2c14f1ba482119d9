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
// page, which mangles every letter outside ASCII. Text of utf8_path names its path byte for
// byte on systems whose names are bytes; on Windows, whose names are all Unicode, a byte of
// another system's name that is no UTF-8 reads as the character of its value.
std::filesystem::path path_from_utf8(std::string_view text);

// Text that names `bytes` byte for byte, for a file that keeps names and paths (a workspace):
// the bytes as they are where they are UTF-8, and each byte that is no UTF-8 (a Latin-1 letter,
// as old archives unpack) as U+0000 followed by the character of the byte's value (U+0080 to
// U+00FF). No name holds U+0000, so the text of every other name is its UTF-8 as it always was,
// and such text kept before reads as it always did.
std::string stored_text(std::string_view bytes);
// The bytes that text of stored_text names.
std::string bytes_from_stored_text(std::string_view text);

}  // namespace trazzo::core
