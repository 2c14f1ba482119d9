#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/mirrored_ring.hpp"

namespace trazzo::platform {
namespace {

TEST(MirroredRing, BothHalvesAreTheSameMemoryAndARunReadsAcrossTheSeam) {
  const std::size_t bytes = 2 * MirroredRing::granularity();
  auto ring = MirroredRing::create(bytes);
#ifdef __linux__
  ASSERT_TRUE(ring);
#else
  // Windows before 10 (1803) and Wine have no placeholders to map a view into.
  if (!ring) GTEST_SKIP() << "no mirrored memory on this system";
#endif
  ASSERT_EQ(ring->size(), bytes);
  const std::size_t count = bytes / sizeof(std::uint64_t);
  auto* first = reinterpret_cast<std::uint64_t*>(ring->data());
  auto* second = first + count;
  for (std::size_t i = 0; i < count; ++i) first[i] = i;
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(second[i], i);
  for (std::size_t i = 0; i < count; ++i) second[i] = 3 * i;
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(first[i], 3 * i);
  // A run that starts before the seam and goes on past it, written and read as one span.
  const std::size_t start = count - 5;
  std::vector<std::uint64_t> run(10);
  std::iota(run.begin(), run.end(), 100);
  std::memcpy(first + start, run.data(), run.size() * sizeof(std::uint64_t));
  EXPECT_EQ(std::memcmp(first + start, run.data(), run.size() * sizeof(std::uint64_t)), 0);
  for (std::size_t j = 5; j < run.size(); ++j) EXPECT_EQ(first[j - 5], run[j]);
  for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(second[start + j], run[j]);
}

TEST(MirroredRing, RefusesSizesThatAreNotWholeUnits) {
  for (const std::size_t bytes : {std::size_t{0}, MirroredRing::granularity() + 8})
    EXPECT_FALSE(MirroredRing::create(bytes)) << bytes;
}

TEST(MirroredRing, AMovedRingKeepsItsMemory) {
  auto ring = MirroredRing::create(MirroredRing::granularity());
  if (!ring) GTEST_SKIP() << "no mirrored memory on this system";
  ring->data()[0] = std::byte{42};
  MirroredRing moved = std::move(*ring);
  EXPECT_EQ(ring->data(), nullptr);
  EXPECT_EQ(moved.data()[moved.size()], std::byte{42});
}

}  // namespace
}  // namespace trazzo::platform
