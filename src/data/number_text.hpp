#pragma once

#include <optional>
#include <string_view>

namespace trazzo::data {

// Reads text that is wholly a number: optional surrounding white space, an optional sign,
// digits with an optional decimal point and exponent, or nan, inf, infinity in any case.
// Anything else (empty text included) gives nullopt.
std::optional<double> parse_float64(std::string_view text);
std::optional<float> parse_float32(std::string_view text);

}  // namespace trazzo::data
