#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace trazzo::core {

// Writes JSON in the layout of Python's json.dumps(value, indent=N) with its defaults:
// ensure_ascii (every non-ASCII or control character escaped as \uXXXX, surrogate pairs
// above U+FFFF), ", " and ": " separators, floats in Python's shortest repr (always with a
// fraction or an exponent), NaN and Infinity written as Python writes them. Lines end in
// `newline`; nothing follows the last closing bracket.
std::string dump_python_json(const nlohmann::ordered_json& value, int indent = 2,
                             std::string_view newline = "\n");

// Python's repr() of a float: "1.0", "0.1", "1e-05", "1.2345678901234568e+17".
std::string python_float_repr(double value);

}  // namespace trazzo::core
