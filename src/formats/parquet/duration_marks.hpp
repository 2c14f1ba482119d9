#pragma once

// Durations that Parquet's types cannot hold to their unit (finer than a millisecond, or below
// zero, which an INTERVAL refuses) are written as DOUBLE seconds, each column marked in the
// file's key-value metadata as "trazzo.duration_seconds:<column name>" = the power of ten of the
// durations' units in a second ("3", "6" or "9"). A reader that knows the mark reads the column
// as durations of that unit; any other reads it as plain seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/parquet/metadata.hpp"

namespace trazzo::formats::parquet {

inline constexpr std::string_view duration_seconds_key = "trazzo.duration_seconds:";

inline KeyValue duration_seconds_mark(const std::string& column, int32_t scale) {
  return {std::string(duration_seconds_key) + column, std::to_string(scale)};
}

// The marked column's name and scale; none for any other entry or a scale not 3, 6 or 9.
inline std::optional<std::pair<std::string, int32_t>> duration_seconds_marked(
    const KeyValue& entry) {
  if (!entry.key.starts_with(duration_seconds_key) || !entry.value) return std::nullopt;
  const std::string& scale = *entry.value;
  if (scale != "3" && scale != "6" && scale != "9") return std::nullopt;
  return std::pair{entry.key.substr(duration_seconds_key.size()), scale[0] - '0'};
}

}  // namespace trazzo::formats::parquet
