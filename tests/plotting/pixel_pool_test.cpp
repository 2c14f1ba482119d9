// Pixel buffers given back are handed out again to the bakes that fit them, and only a few are
// kept.

#include "plotting/raster/pixel_pool.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace trazzo::plotting::raster {
namespace {

// Empties the pool that other tests of the process may have filled.
void drain() {
  for (int i = 0; i < 8; ++i) (void)take_pixels(0);
}

TEST(PixelPool, ATakeGetsTheSmallestKeptBufferThatHoldsIt) {
  drain();
  std::vector<std::uint8_t> small = take_pixels(1000), large = take_pixels(4000);
  const std::uint8_t* const small_at = small.data();
  const std::uint8_t* const large_at = large.data();
  give_back_pixels(std::move(large));
  give_back_pixels(std::move(small));

  const std::vector<std::uint8_t> fits_small = take_pixels(800);
  EXPECT_EQ(fits_small.data(), small_at);
  EXPECT_EQ(fits_small.size(), 800u);
  const std::vector<std::uint8_t> too_large = take_pixels(5000);  // none holds it
  EXPECT_NE(too_large.data(), large_at);
  EXPECT_EQ(too_large.size(), 5000u);
  const std::vector<std::uint8_t> fits_large = take_pixels(3000);
  EXPECT_EQ(fits_large.data(), large_at);
}

TEST(PixelPool, KeepsTheThreeLargestGivenBack) {
  drain();
  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<const std::uint8_t*> given;
  for (const std::size_t bytes : {400u, 100u, 300u, 200u}) {
    buffers.push_back(take_pixels(bytes));
    given.push_back(buffers.back().data());
  }
  for (auto& pixels : buffers) give_back_pixels(std::move(pixels));
  // The buffer of 100 bytes went; the rest come back smallest first.
  EXPECT_EQ(take_pixels(1).data(), given[3]);
  EXPECT_EQ(take_pixels(1).data(), given[2]);
  EXPECT_EQ(take_pixels(1).data(), given[0]);
  EXPECT_EQ(take_pixels(1).capacity(), 1u);  // the pool is empty
}

}  // namespace
}  // namespace trazzo::plotting::raster
