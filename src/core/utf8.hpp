#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::core {

// U+FFFD, what a byte that is no text shows as.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The code point whose sequence starts at byte `pos` of UTF-8 text (pos < text.size()) and the
// length of that sequence; a byte that starts no valid sequence gives U+FFFD and length 1.
struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;
};
DecodedCodePoint decode_utf8_at(std::string_view text, std::size_t pos);

// Code points of UTF-8 text; each invalid or truncated sequence gives U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
// Text as valid UTF-8: each byte that starts no valid sequence as U+FFFD, the rest as it is.
std::string valid_utf8(std::string_view text);
// Appends the character at byte `pos` of `text` (pos < text.size()) as valid_utf8 gives it, and
// returns the length of its sequence in `text`.
std::size_t append_valid_utf8_at(std::string& out, std::string_view text, std::size_t pos);

// Code points of well-formed UTF-8 text; nullopt when any sequence is invalid, truncated,
// overlong, a surrogate or past U+10FFFF.
std::optional<std::u32string> decode_utf8_strict(std::string_view text);
// Whether decode_utf8_strict reads the text, without making its code points.
bool is_utf8_strict(std::string_view text);

// Appends the UTF-8 form of one code point; surrogates and values past U+10FFFF
// become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// UTF-8 text of a sequence of code points.
std::string to_utf8(std::u32string_view code_points);

// The longest start of UTF-8 text that is at most `max_bytes` long and cuts no character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// UTF-16LE bytes as UTF-8; unpaired surrogates become U+FFFD, an odd last byte is dropped.
std::string utf16le_to_utf8(std::string_view bytes);
// UTF-16 bytes of either order as UTF-8, as utf16le_to_utf8 reads them.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);
// UTF-32 bytes of either order as UTF-8, as append_utf8 writes each code point; a last unit cut
// short is dropped.
std::string utf32_to_utf8(std::string_view bytes, bool big_endian);
// The order of the bytes of UTF-16 text, where `head`, the start of a file, is such text: a
// byte order mark, or else text of Latin letters with a NUL byte beside every other (two in
// three at least, and none on the other side). None for any other bytes.
enum class Utf16 { little_endian, big_endian };
std::optional<Utf16> utf16_order(std::string_view head);
// The order of the bytes of UTF-32 text that starts with its byte order mark, where `head` does.
std::optional<Utf16> utf32_order(std::string_view head);

// Windows-1252 (Western European) text as UTF-8; the five bytes the code page leaves undefined
// become U+FFFD.
std::string windows_1252_to_utf8(std::string_view bytes);
// The same, appended to `out`.
void append_windows_1252_as_utf8(std::string& out, std::string_view bytes);

}  // namespace trazzo::core
