#pragma once

// What Arrow writers (pyarrow, polars, DuckDB) record of their own types in a Parquet file's
// "ARROW:schema" metadata, as far as Parquet's types leave it out: durations, which Parquet
// stores as bare INT64 counts.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trazzo::formats::parquet {

inline constexpr std::string_view arrow_schema_key = "ARROW:schema";

// The top-level duration fields of a base64 "ARROW:schema" value, each with the power of ten
// of its units in a second (0 for seconds, 3 for milliseconds, 6 and 9). A value that is not a
// readable Arrow schema gives no fields: the columns then keep their stored counts.
std::unordered_map<std::string, int32_t> arrow_duration_fields(std::string_view base64_schema);

}  // namespace trazzo::formats::parquet
