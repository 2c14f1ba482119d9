#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trazzo::core {

// The shortest text that reads back as `value`, laid out as Python's repr of a
// float: "1.0", "0.0001", "1e-05", "1e+16", "nan", "inf", "-inf".
std::string python_float_repr(double value);

// A JSON string literal as Python's json module writes it with ensure_ascii:
// every character outside ASCII becomes a lower-case \u escape (surrogate pairs
// above U+FFFF). Invalid UTF-8 bytes are written as U+FFFD.
std::string python_json_string(std::string_view utf8);

// JSON text in the layout of Python's json.dumps with ensure_ascii: without an
// indent everything stands on one line with ", " and ": " separators; with an
// indent, items go on lines of their own and ": " separates keys from values.
// Non-finite floats are written NaN, Infinity and -Infinity, as Python does.
std::string python_json_dumps(const nlohmann::ordered_json& value, std::optional<int> indent = std::nullopt);

}  // namespace trazzo::core
