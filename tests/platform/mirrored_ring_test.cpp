#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/mirrored_ring.hpp"

#ifdef __linux__
#include <sys/stat.h>

#include <filesystem>
#include <string>
#endif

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

// Writes `value` into every 64-bit word of [from, from + bytes) of `ring`.
void fill(const MirroredRing& ring, std::size_t from, std::size_t bytes, std::uint64_t value) {
  auto* words = reinterpret_cast<std::uint64_t*>(ring.data() + from);
  std::fill(words, words + bytes / sizeof(std::uint64_t), value);
}

bool holds(const MirroredRing& ring, std::size_t from, std::size_t bytes, std::uint64_t value) {
  const auto* words = reinterpret_cast<const std::uint64_t*>(ring.data() + from);
  return std::all_of(words, words + bytes / sizeof(std::uint64_t),
                     [&](std::uint64_t w) { return w == value; });
}

// A ring made of another holds what the other held in the range it took over, wherever the
// range lies in either ring (across the seam too, and at another place within the units, which
// is copied), and keeps it after the other is gone; the rest of it is its own.
TEST(MirroredRing, ARingMadeOfAnotherHoldsTheRangeItTookOver) {
  const std::size_t unit = MirroredRing::granularity();
  auto source = MirroredRing::create(4 * unit);
  if (!source) GTEST_SKIP() << "no mirrored memory on this system";
  const struct {
    std::size_t bytes, from, to, count;
  } cases[] = {
      {4 * unit, unit, unit, 2 * unit},                    // the same place
      {8 * unit, 3 * unit + 8, 3 * unit + 8, 2 * unit},    // across the source's seam
      {6 * unit, 2 * unit + 64, 5 * unit + 64, 3 * unit},  // across the new ring's seam
      {4 * unit, unit + 8, 16, unit},                      // elsewhere within the units
      {2 * unit, 5 * unit, 0, 2 * unit},                   // the second half, all of a ring
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    auto first = MirroredRing::create(4 * unit);
    ASSERT_TRUE(first);
    auto* words = reinterpret_cast<std::uint64_t*>(first->data());
    for (std::size_t i = 0; i < 4 * unit / sizeof(std::uint64_t); ++i) words[i] = i;
    auto made = MirroredRing::create_from(c.bytes, *first, c.from, c.to, c.count);
    ASSERT_TRUE(made);
    const bool same_place = c.to % unit == c.from % unit;
    if (MirroredRing::shares_memory() && same_place)
      EXPECT_GT(made->shared_bytes(), 0u);
    else
      EXPECT_EQ(made->shared_bytes(), 0u);
    first.reset();
    const auto* made_words = reinterpret_cast<const std::uint64_t*>(made->data() + c.to);
    for (std::size_t i = 0; i < c.count / sizeof(std::uint64_t); ++i)
      ASSERT_EQ(made_words[i], (c.from / sizeof(std::uint64_t) + i) % (4 * unit / 8)) << i;
    // Its own halves are one memory, shared pages and the rest alike.
    fill(*made, 0, c.bytes, 7);
    EXPECT_TRUE(holds(*made, c.bytes, c.bytes, 7));
  }
}

#ifdef __linux__
// The memory the rings' files hold, each page once.
std::size_t ring_memory() {
  std::size_t bytes = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    struct stat file {};
    if (!error && target.string().find("trazzo-ring") != std::string::npos &&
        stat(fd.path().c_str(), &file) == 0)
      bytes += static_cast<std::size_t>(file.st_blocks) * 512;
  }
  return bytes;
}

// Rings made of one another (where the system shares their memory) share the memory of what they
// took over, so neither sees the other's writes elsewhere; the memory only the ring before held
// goes back with it.
TEST(MirroredRing, RingsMadeOfOneAnotherHoldEachPageOnce) {
  if (!MirroredRing::shares_memory()) GTEST_SKIP() << "rings here copy what they take over";
  const std::size_t unit = MirroredRing::granularity();
  auto first = MirroredRing::create(4 * unit);
  ASSERT_TRUE(first);
  fill(*first, 0, 4 * unit, 1);
  auto second = MirroredRing::create_from(4 * unit, *first, 2 * unit, 2 * unit, 2 * unit);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->shared_bytes(), 2 * unit);
  fill(*second, 0, 2 * unit, 2);  // its own pages
  EXPECT_TRUE(holds(*first, 0, 2 * unit, 1));
  EXPECT_TRUE(holds(*second, 2 * unit, 2 * unit, 1));
  auto third = MirroredRing::create_from(8 * unit, *second, unit, unit, 3 * unit);
  ASSERT_TRUE(third);
  EXPECT_TRUE(holds(*third, unit, unit, 2));
  EXPECT_TRUE(holds(*third, 2 * unit, 2 * unit, 1));
  const std::size_t before = ring_memory();
  EXPECT_EQ(first->release(), 2 * unit) << "its first two pages were its own";
  EXPECT_EQ(second->release(), unit) << "its first page was its own, the rest the third's too";
  EXPECT_EQ(before - ring_memory(), 3 * unit);
  EXPECT_TRUE(holds(*third, unit, unit, 2));
  EXPECT_TRUE(holds(*third, 2 * unit, 2 * unit, 1));
  EXPECT_EQ(third->release(), 8 * unit) << "all its pages, those never written too";
  EXPECT_EQ(ring_memory(), before - 6 * unit);
}
#endif

}  // namespace
}  // namespace trazzo::platform
