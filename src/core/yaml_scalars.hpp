#pragma once

#include <string_view>

namespace trazzo::core {

// What a plain (unquoted, untagged) YAML 1.1 scalar resolves to, as PyYAML resolves it.
enum class PlainScalarType { null, boolean, integer, floating, timestamp, text };

// Reads the scalar against each implicit type's grammar by hand, without regular expressions:
// the loader and the writer ask this of every scalar they meet.
PlainScalarType plain_scalar_type(std::string_view s);

}  // namespace trazzo::core
