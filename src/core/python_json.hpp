#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trazzo::core {

// Python's repr() of a float: the shortest text that reads back as `value`, laid out
// as "1.0", "0.0001", "1e-05", "1.2345678901234568e+17", "nan", "inf", "-inf".
std::string python_float_repr(double value);

// JSON in the layout of Python's json.dumps with its defaults (ensure_ascii: every
// character outside printable ASCII escaped as a lower-case \uXXXX, surrogate pairs
// above U+FFFF, invalid UTF-8 as \ufffd; floats in Python's repr; NaN, Infinity and
// -Infinity as Python writes them). Without an indent everything stands on one line
// with ", " and ": " separators; with one, items go on lines of their own, ending in
// `newline`. Nothing follows the last closing bracket.
std::string dump_python_json(const nlohmann::ordered_json& value, std::optional<int> indent = 2,
                             std::string_view newline = "\n");

}  // namespace trazzo::core
