#pragma once

#include <optional>
#include <string_view>

namespace trazzo::formats::csv {

// The separator that a spreadsheet-style first line such as `sep=;` declares: optional white
// space, an optional double quote, optional white space, "sep" in any case, optional white
// space, "=", then one character. White space after "=" is skipped when another character
// follows on the line; when only white space follows, the last of it is the separator.
// Returns the declared character (its UTF-8 bytes), or nullopt when the line declares none.
// `line` is the file's first line with or without its line end.
std::optional<std::string_view> declared_separator(std::string_view line);

// The separator that a header line read with the comma default seems to use instead: the most
// frequent of ';', tab and '|' when the line holds none of the commas; nullopt otherwise.
std::optional<char> apparent_separator(std::string_view header_line);

}  // namespace trazzo::formats::csv
