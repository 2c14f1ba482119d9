#pragma once

// The joining of a text column's chunks, whose byte arrays (or their codes) are decoded apart.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/parquet/column.hpp"
#include "formats/parquet/read_plan.hpp"

namespace trazzo::formats::parquet {

// Joins into each byte-array column of `columns` the texts of its chunks, `chunk_strings[t]`
// of task t (and, where `as_codes` is set for the column, their codes `chunk_codes[t]`), in the
// order of `tasks`, which holds each column's chunks in row order. A column of one chunk takes
// that chunk's buffers; the parts of the others are emptied as they are joined. Raises
// ParquetError when a column's codes would count past 32 bits.
void join_chunk_texts(std::vector<Column>& columns, std::span<const ChunkTask> tasks,
                      std::vector<Strings>& chunk_strings,
                      std::vector<std::vector<uint32_t>>& chunk_codes,
                      const std::vector<bool>& as_codes);

}  // namespace trazzo::formats::parquet
