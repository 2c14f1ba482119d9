#include "formats/parquet/encoding.hpp"

#include <cstring>
#include <string>

#include "formats/parquet/error.hpp"

namespace trazzo::formats::parquet {

namespace {

[[noreturn]] void corrupt(const char* what) {
  throw ParquetError(std::string("corrupt ") + what + " data");
}

uint64_t read_uleb128(std::span<const uint8_t> data, size_t& pos) {
  uint64_t result = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= data.size()) corrupt("varint");
    const uint8_t byte = data[pos++];
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return result;
  }
  corrupt("varint");
}

int64_t read_zigzag(std::span<const uint8_t> data, size_t& pos) {
  const uint64_t v = read_uleb128(data, pos);
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

uint64_t load_le64(const uint8_t* p, size_t available) {
  uint64_t value = 0;
  std::memcpy(&value, p, available < 8 ? available : 8);
  return value;
}

// Reads `width` (0..64) bits at bit position `bit` of `data`, least significant bit first.
// The caller has checked that the bits lie inside `data`.
uint64_t read_bits(std::span<const uint8_t> data, uint64_t bit, int width) {
  if (width == 0) return 0;
  const size_t byte = bit / 8;
  const int shift = static_cast<int>(bit % 8);
  uint64_t value = load_le64(data.data() + byte, data.size() - byte) >> shift;
  if (shift + width > 64) {
    const uint64_t high = data[byte + 8];
    value |= high << (64 - shift);
  }
  return width == 64 ? value : value & ((uint64_t{1} << width) - 1);
}

}  // namespace

int bit_width(uint64_t max_value) {
  int width = 0;
  while (max_value != 0) {
    ++width;
    max_value >>= 1;
  }
  return width;
}

RleBitPackedDecoder::RleBitPackedDecoder(std::span<const uint8_t> data, int bit_width)
    : data_(data), bit_width_(bit_width) {
  if (bit_width < 0 || bit_width > 32) corrupt("bit width of RLE");
}

bool RleBitPackedDecoder::next_run() {
  if (pos_ >= data_.size()) return false;
  const uint64_t header = read_uleb128(data_, pos_);
  if (header & 1) {
    const uint64_t groups = header >> 1;
    if (groups > data_.size()) corrupt("bit-packed run");
    const uint64_t bytes = groups * static_cast<uint64_t>(bit_width_);
    // The last run may be cut short at the end of the data.
    const uint64_t available = std::min<uint64_t>(bytes, data_.size() - pos_);
    packed_left_ =
        bit_width_ == 0 ? groups * 8 : std::min<uint64_t>(groups * 8, available * 8 / bit_width_);
    packed_bit_ = pos_ * 8;
    pos_ += available;
  } else {
    repeat_left_ = header >> 1;
    const size_t value_bytes = (static_cast<size_t>(bit_width_) + 7) / 8;
    if (data_.size() - pos_ < value_bytes) corrupt("RLE run");
    repeat_value_ = load_le64(data_.data() + pos_, value_bytes);
    pos_ += value_bytes;
  }
  return true;
}

template <class T>
size_t RleBitPackedDecoder::decode(T* out, size_t count) {
  size_t ones = 0;
  while (count > 0) {
    if (repeat_left_ > 0) {
      const size_t n = std::min<uint64_t>(repeat_left_, count);
      std::fill_n(out, n, static_cast<T>(repeat_value_));
      if (static_cast<T>(repeat_value_) == 1) ones += n;
      out += n;
      count -= n;
      repeat_left_ -= n;
    } else if (packed_left_ > 0) {
      const size_t n = std::min<uint64_t>(packed_left_, count);
      // Values with eight bytes of data from their first byte on: one load each, as a value
      // (at most 32 bits) and its offset in its first byte fit in those.
      const uint64_t loads_end = data_.size() < 8 ? 0 : (data_.size() - 7) * 8;
      const uint64_t mask = (uint64_t{1} << bit_width_) - 1;
      size_t i = 0;
      for (; i < n && packed_bit_ < loads_end; ++i) {
        uint64_t word;
        std::memcpy(&word, data_.data() + packed_bit_ / 8, sizeof word);
        out[i] = static_cast<T>((word >> (packed_bit_ % 8)) & mask);
        ones += out[i] == 1;
        packed_bit_ += bit_width_;
      }
      for (; i < n; ++i) {
        out[i] = static_cast<T>(read_bits(data_, packed_bit_, bit_width_));
        ones += out[i] == 1;
        packed_bit_ += bit_width_;
      }
      out += n;
      count -= n;
      packed_left_ -= n;
    } else if (!next_run()) {
      corrupt("RLE (too few values)");
    }
  }
  return ones;
}

template size_t RleBitPackedDecoder::decode<uint8_t>(uint8_t*, size_t);
template size_t RleBitPackedDecoder::decode<uint32_t>(uint32_t*, size_t);

template <class T>
void encode_rle_bit_packed(std::span<const T> values, int bit_width, std::vector<uint8_t>& out) {
  auto put_varint = [&](uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
  };
  std::vector<T> packed;  // values of the pending bit-packed run, a multiple of 8
  auto flush_packed = [&] {
    if (packed.empty()) return;
    put_varint(((packed.size() / 8) << 1) | 1);
    uint64_t acc = 0;
    int bits = 0;
    for (T v : packed) {
      acc |= static_cast<uint64_t>(v) << bits;
      bits += bit_width;
      while (bits >= 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc >>= 8;
        bits -= 8;
      }
    }
    packed.clear();
  };
  size_t i = 0;
  while (i < values.size()) {
    size_t run = 1;
    while (i + run < values.size() && values[i + run] == values[i]) ++run;
    if (run >= 8) {
      flush_packed();
      put_varint(static_cast<uint64_t>(run) << 1);
      for (int b = 0; b < (bit_width + 7) / 8; ++b)
        out.push_back(static_cast<uint8_t>(uint64_t{values[i]} >> (8 * b)));
      i += run;
    } else {
      // Eight values at a time; only the very last group is padded.
      for (size_t k = 0; k < 8; ++k) packed.push_back(i + k < values.size() ? values[i + k] : 0);
      i += 8;
    }
  }
  flush_packed();
}

template void encode_rle_bit_packed<uint8_t>(std::span<const uint8_t>, int, std::vector<uint8_t>&);
template void encode_rle_bit_packed<uint32_t>(std::span<const uint32_t>, int,
                                              std::vector<uint8_t>&);

template <class T>
size_t decode_delta_binary_packed(std::span<const uint8_t> data, size_t count, T* out) {
  using U = std::make_unsigned_t<T>;
  size_t pos = 0;
  const uint64_t block_size = read_uleb128(data, pos);
  const uint64_t miniblocks = read_uleb128(data, pos);
  const uint64_t total = read_uleb128(data, pos);
  U value = static_cast<U>(read_zigzag(data, pos));
  // Writers use blocks of a few hundred values; the bound keeps every size computed from
  // the header far from overflow.
  constexpr uint64_t kMaxBlockSize = uint64_t{1} << 24;
  if (block_size == 0 || block_size > kMaxBlockSize || block_size % 128 != 0 || miniblocks == 0 ||
      block_size % miniblocks != 0 || (block_size / miniblocks) % 32 != 0 ||
      miniblocks > block_size) {
    corrupt("DELTA_BINARY_PACKED header");
  }
  if (total < count) corrupt("DELTA_BINARY_PACKED (too few values)");
  const uint64_t per_miniblock = block_size / miniblocks;
  if (count == 0) return pos;
  out[0] = static_cast<T>(value);
  size_t done = 1;
  while (done < count) {
    const U min_delta = static_cast<U>(read_zigzag(data, pos));
    if (data.size() - pos < miniblocks) corrupt("DELTA_BINARY_PACKED block");
    const uint8_t* widths = data.data() + pos;
    pos += miniblocks;
    for (uint64_t m = 0; m < miniblocks && done < count; ++m) {
      const int width = widths[m];
      // Writers may pack INT32 deltas in up to 64 bits; the arithmetic wraps at the type's width.
      if (width > 64) corrupt("DELTA_BINARY_PACKED bit width");
      const uint64_t bytes = per_miniblock * width / 8;
      if (data.size() - pos < bytes) corrupt("DELTA_BINARY_PACKED miniblock");
      const std::span<const uint8_t> mini = data.subspan(pos, bytes);
      const size_t n = std::min<uint64_t>(per_miniblock, count - done);
      for (size_t i = 0; i < n; ++i) {
        value += min_delta + static_cast<U>(read_bits(mini, i * width, width));
        out[done++] = static_cast<T>(value);
      }
      pos += bytes;
    }
  }
  return pos;
}

template size_t decode_delta_binary_packed<int32_t>(std::span<const uint8_t>, size_t, int32_t*);
template size_t decode_delta_binary_packed<int64_t>(std::span<const uint8_t>, size_t, int64_t*);

namespace {

// Decodes `count` lengths (DELTA_BINARY_PACKED) and checks that they are not negative. The
// caller has bounded `count` by the rows of its row group.
std::vector<int32_t> decode_lengths(std::span<const uint8_t> data, size_t count, size_t& pos) {
  std::vector<int32_t> lengths(count);
  pos = decode_delta_binary_packed(data, count, lengths.data());
  for (int32_t length : lengths) {
    if (length < 0) corrupt("delta lengths");
  }
  return lengths;
}

}  // namespace

void decode_delta_length_byte_array(std::span<const uint8_t> data, size_t count, Strings& out) {
  size_t pos = 0;
  const std::vector<int32_t> lengths = decode_lengths(data, count, pos);
  for (int32_t length : lengths) {
    if (data.size() - pos < static_cast<size_t>(length)) corrupt("DELTA_LENGTH_BYTE_ARRAY");
    out.push_back({reinterpret_cast<const char*>(data.data() + pos), static_cast<size_t>(length)});
    pos += length;
  }
}

void decode_delta_byte_array(std::span<const uint8_t> data, size_t count, Strings& out) {
  size_t pos = 0;
  const std::vector<int32_t> prefixes = decode_lengths(data, count, pos);
  size_t suffix_pos = 0;
  const std::span<const uint8_t> rest = data.subspan(pos);
  const std::vector<int32_t> suffixes = decode_lengths(rest, count, suffix_pos);
  std::string previous;
  for (size_t i = 0; i < count; ++i) {
    const auto prefix = static_cast<size_t>(prefixes[i]);
    const auto suffix = static_cast<size_t>(suffixes[i]);
    if (prefix > previous.size() || rest.size() - suffix_pos < suffix) corrupt("DELTA_BYTE_ARRAY");
    previous.resize(prefix);
    previous.append(reinterpret_cast<const char*>(rest.data() + suffix_pos), suffix);
    suffix_pos += suffix;
    out.push_back(previous);
  }
}

void decode_byte_stream_split(std::span<const uint8_t> data, size_t count, size_t width,
                              uint8_t* out) {
  if (width == 0 || count > data.size() / width) corrupt("BYTE_STREAM_SPLIT");
  for (size_t stream = 0; stream < width; ++stream) {
    const uint8_t* in = data.data() + stream * count;
    for (size_t i = 0; i < count; ++i) out[i * width + stream] = in[i];
  }
}

}  // namespace trazzo::formats::parquet
