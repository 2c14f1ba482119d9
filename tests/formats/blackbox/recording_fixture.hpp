#pragma once
// Recordings written byte by byte: the PQV layout (clock, text, 4 channels) and the six-channel
// layout (text, 6 channels), 200 samples per channel and record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/blackbox/recording.hpp"

namespace trazzo::formats::blackbox::fixtures {

using Bytes = std::vector<std::byte>;

template <class T>
void put(Bytes& out, T value, bool big_endian) {
  std::byte b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if (big_endian) std::reverse(b, b + sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

inline void put_text(Bytes& out, std::string_view text) {
  for (std::size_t i = 0; i < DT_TEXT_LEN; ++i)
    out.push_back(std::byte(i < text.size() ? text[i] : '\0'));
}

// Channel c of record r, sample k.
inline float sample(int record, int channel, int k) {
  return static_cast<float>(record * 1000 + channel * 200 + k);
}

// One PQV record per clock value; only the first record carries `first_text`.
inline Bytes pqv(const std::vector<std::uint64_t>& clocks, std::string_view first_text,
                 bool big_endian = false) {
  Bytes out;
  for (int r = 0; r < static_cast<int>(clocks.size()); ++r) {
    put(out, clocks[r], big_endian);
    put_text(out, r == 0 ? first_text : "");
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 200; ++k) put(out, sample(r, c, k), big_endian);
  }
  return out;
}

// One six-channel record per DT# text.
inline Bytes six_channel(const std::vector<std::string>& texts) {
  Bytes out;
  for (int r = 0; r < static_cast<int>(texts.size()); ++r) {
    put_text(out, texts[r]);
    for (int c = 0; c < 6; ++c)
      for (int k = 0; k < 200; ++k) put(out, sample(r, c, k), false);
  }
  return out;
}

}  // namespace trazzo::formats::blackbox::fixtures
