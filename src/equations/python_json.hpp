#pragma once

#include <string>

#include "equations/equation.hpp"

namespace trazzo::equations {

// The JSON text of a value laid out as Python's json.dumps(value, indent=2) writes
// it: two spaces per level, ": " after keys, "{}" and "[]" for empty containers,
// every character outside printable ASCII as a \u escape, floats as Python prints
// them (5.0, 1e-05, NaN, Infinity), no line break at the end.
std::string dump_python_json(const Json& value);

}  // namespace trazzo::equations
