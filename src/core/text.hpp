#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trazzo::core {

// Shortens UTF-8 `text` to `max_chars` code points by cutting out its middle and putting "..."
// there (at least one character of the text stays, so a limit below 4 gives 4 characters).
std::string elide_middle(std::string_view text, int max_chars);

// Text as it may be handed to the interface for drawing: valid UTF-8, each byte that starts no
// character as U+FFFD, each line cut to at most `max_display_line` code points and the whole to
// `max_display_chars`, a cut marked by "...".
// Text of any length comes back short (a drawing call must never get a whole huge text: it
// reserves room for every glyph at once); only the first bytes of a long text are looked at.
inline constexpr std::size_t max_display_line = 512;
inline constexpr std::size_t max_display_chars = 8192;
std::string fit_for_display(std::string_view text);

// 1234567 as "1,234,567".
std::string group_thousands(std::size_t count);

// A decimal number (T is float or double, rounded once to T): optional sign, digits with an
// optional point, an optional exponent, or nan, inf and infinity in any case. Nothing else:
// no hexadecimal forms, no surrounding blanks.
template <class T>
std::optional<T> parse_decimal(std::string_view text);

}  // namespace trazzo::core
