#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/parquet/types.hpp"

namespace trazzo::formats::parquet {

// Decompresses one page body into `out`, which must come out exactly `out.size()` bytes long.
// Raises ParquetError on corrupt data, a size mismatch or an unsupported codec.
void decompress(Codec codec, std::span<const uint8_t> in, std::span<uint8_t> out);

// Decompresses only the start of a page body, filling `out`, where the codec can stop early
// (zstd); returns false, having done nothing, where it cannot. Raises ParquetError on corrupt
// data and on a body that comes out shorter than `out`.
bool decompress_start(Codec codec, std::span<const uint8_t> in, std::span<uint8_t> out);

// Appends the compressed form of `in` to `out`. Supports Uncompressed, Snappy, Gzip, Zstd
// and Lz4Raw; `level` applies to Zstd and Gzip (0 = the codec's default).
void compress(Codec codec, std::span<const uint8_t> in, std::vector<uint8_t>& out, int level = 0);

const char* codec_name(Codec codec);

}  // namespace trazzo::formats::parquet
