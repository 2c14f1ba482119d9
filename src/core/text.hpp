#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trazzo::core {

// Shortens UTF-8 `text` to `max_chars` code points by cutting out its middle and putting "..."
// there (at least one character of the text stays, so a limit below 4 gives 4 characters).
std::string elide_middle(std::string_view text, int max_chars);

// 1234567 as "1,234,567".
std::string group_thousands(std::size_t count);

// A decimal number (T is float or double, rounded once to T): optional sign, digits with an
// optional point, an optional exponent, or nan, inf and infinity in any case. Nothing else:
// no hexadecimal forms, no surrounding blanks.
template <class T>
std::optional<T> parse_decimal(std::string_view text);

}  // namespace trazzo::core
