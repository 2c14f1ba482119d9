#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trazzo::core {

// Code points of UTF-8 text; each invalid or truncated sequence gives U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace trazzo::core
