#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers of the SMA reader: letters and word characters, numbers.
namespace trazzo::formats::sma::text {

bool is_letter(char32_t c);
// A letter, a number of any script, or "_".
bool is_word(char32_t c);

// Code points with invalid sequences replaced by U+FFFD.
std::u32string decode_lossy(std::string_view utf8);

// Without leading and trailing Unicode white space; invalid sequences replaced by U+FFFD.
std::string trim(std::string_view utf8);

bool is_integer_text(std::string_view text);
bool is_float_text(std::string_view text);
bool is_bool_text(std::string_view text);

}  // namespace trazzo::formats::sma::text
