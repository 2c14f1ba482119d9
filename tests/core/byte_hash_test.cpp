#include "core/byte_hash.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace trazzo::core {
namespace {

// XXH64 of the first n bytes of (7 i + 3) mod 256, as the reference library computes it:
// no stripe, a stripe and every kind of tail after it (8-byte words, a 4-byte word, bytes).
TEST(ByteHash, GivesXxh64OfEveryLengthOfTail) {
  std::vector<std::byte> data(256);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::byte((i * 7 + 3) & 255);
  const std::array<std::pair<std::size_t, std::uint64_t>, 14> cases{{
      {0, 0xef46db3751d8e999},
      {1, 0x1f25c8d0bc1f4bb6},
      {3, 0x31d2363f52e564c9},
      {4, 0x9bb64b7d66ee9fda},
      {7, 0x9a7b149959ce60d8},
      {8, 0xdab99d95c6f90092},
      {12, 0xd52e407833af5133},
      {31, 0xa2aa5f33cc4a6119},
      {32, 0x23c3c17ef790fd97},
      {33, 0x50a7cfc7ba588784},
      {63, 0x5e3e54b431c7493c},
      {64, 0x0eb64b3ef6eeb01f},
      {100, 0xa61f8d4c170fe531},
      {255, 0x39ae55a29989206f},
  }};
  for (const auto& [size, expected] : cases)
    EXPECT_EQ(byte_hash(std::span(data).first(size)), expected) << size << " bytes";
}

}  // namespace
}  // namespace trazzo::core
