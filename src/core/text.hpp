#pragma once

#include <string>
#include <string_view>

namespace trazzo::core {

// Shortens UTF-8 `text` to `max_chars` code points by cutting out its middle and putting "..."
// there (at least one character of the text stays, so a limit below 4 gives 4 characters).
std::string elide_middle(std::string_view text, int max_chars);

}  // namespace trazzo::core
