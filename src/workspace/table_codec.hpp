#pragma once
// A dataset as the bytes of one Parquet file (zstd), and back.

#include <cstdint>
#include <vector>

#include "data/dataset.hpp"

namespace trazzo::workspace {

std::vector<std::uint8_t> encode_dataset(const data::Dataset& table);
// Throws formats::parquet::ParquetError on bytes that are no readable Parquet file.
data::Dataset decode_dataset(std::vector<std::uint8_t> bytes);

}  // namespace trazzo::workspace
