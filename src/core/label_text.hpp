#pragma once
// The texts that line labels are made of, with no setting read: a number in fixed-point and a
// time as a time of day. The line labels' settings (analysis/line_format.hpp) choose their
// decimals and forms; a save (document/markup_kinds.hpp) tells a line's own label by them.

#include <optional>
#include <string>
#include <string_view>

namespace trazzo::core {

// Fixed-point with exactly `decimals` digits; nan, inf and -inf as such.
std::string format_number(double value, int decimals);

// "h:mm:ss[.fff|.ffffff]am|pm" in UTC, with "YYYY-MM-DD " in front when show_date.
// subseconds is "none", "ms" or "us" (anything else: none). No value when the time
// cannot be converted (not finite, or outside the years 1 to 9999).
std::optional<std::string> format_timestamp(double epoch_seconds, bool show_date,
                                            std::string_view subseconds);

}  // namespace trazzo::core
