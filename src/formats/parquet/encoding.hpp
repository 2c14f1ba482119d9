#pragma once

// Value and level encodings of Parquet pages. Decoders check every length against their
// buffer and raise ParquetError on malformed data.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/parquet/column.hpp"

namespace trazzo::formats::parquet {

// Number of bits needed to store values up to `max_value`.
int bit_width(uint64_t max_value);

// The RLE / bit-packed hybrid, used for levels, dictionary indices and booleans.
class RleBitPackedDecoder {
 public:
  RleBitPackedDecoder(std::span<const uint8_t> data, int bit_width);

  // Decodes exactly `count` values and returns how many of them are 1 (of definition levels,
  // the values present); raises ParquetError when the data ends first.
  template <class T>
  size_t decode(T* out, size_t count);

 private:
  bool next_run();

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  int bit_width_;
  uint64_t repeat_left_ = 0;
  uint64_t repeat_value_ = 0;
  uint64_t packed_left_ = 0;
  uint64_t packed_bit_ = 0;  // bit position of the next packed value in data_
};

// Appends values (each below 2^bit_width) in the hybrid encoding, without a length prefix.
template <class T>
void encode_rle_bit_packed(std::span<const T> values, int bit_width, std::vector<uint8_t>& out);

// DELTA_BINARY_PACKED of INT32 or INT64 values; returns the number of bytes it used.
template <class T>
size_t decode_delta_binary_packed(std::span<const uint8_t> data, size_t count, T* out);

// DELTA_LENGTH_BYTE_ARRAY and DELTA_BYTE_ARRAY: append `count` values to `out`.
void decode_delta_length_byte_array(std::span<const uint8_t> data, size_t count, Strings& out);
void decode_delta_byte_array(std::span<const uint8_t> data, size_t count, Strings& out);

// BYTE_STREAM_SPLIT of `count` values of `width` bytes each into `out` (count * width bytes).
void decode_byte_stream_split(std::span<const uint8_t> data, size_t count, size_t width,
                              uint8_t* out);

}  // namespace trazzo::formats::parquet
