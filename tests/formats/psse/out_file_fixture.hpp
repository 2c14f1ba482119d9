#pragma once
// PSS/E channel output files written byte by byte.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::formats::psse::fixtures {

inline void put_float(std::vector<std::byte>& out, float value) {
  std::byte b[4];
  std::memcpy(b, &value, 4);  // the test machine is little-endian like the files
  out.insert(out.end(), b, b + 4);
}

inline void put_text(std::vector<std::byte>& out, std::string_view text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(std::byte(i < text.size() ? text[i] : ' '));
}

// A channel output file with `names` and one row per entry of `rows` (time, then channels).
inline std::vector<std::byte> out_file(const std::vector<std::string>& names,
                                       const std::vector<std::vector<float>>& rows,
                                       float count = -1, std::size_t trailer = 8) {
  std::vector<std::byte> out;
  put_text(out, "FuP_pHyS\x01\x02\x03\x04", 12);
  put_float(out, count >= 0 ? count : static_cast<float>(names.size()));
  put_float(out, 0);
  for (const std::string& name : names) put_text(out, name, 32);
  put_text(out, "", 120);
  for (const auto& row : rows) {
    put_float(out, 99);  // the skipped word of every row
    for (float v : row) put_float(out, v);
  }
  out.insert(out.end(), trailer, std::byte{0});
  return out;
}

}  // namespace trazzo::formats::psse::fixtures
