#pragma once

#include <string>
#include <string_view>

namespace trazzo::formats::excel {

// Appends a code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code);

// UTF-16LE bytes as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

}  // namespace trazzo::formats::excel
