#include "data/kept_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "data/column.hpp"

namespace trazzo::data {
namespace {

constexpr std::size_t kLarge = (kept_values_least / sizeof(float)) * 2;  // 2 MiB of floats

// The address of the array of a column of `count` values of T, which then goes.
template <class T>
const void* drop_column(std::size_t count) {
  std::vector<T> values(count, T{7});
  const void* address = values.data();
  make_column(std::move(values));  // made and gone at once
  return address;
}

TEST(KeptValues, AColumnsArrayServesTheNextReadOfAboutAsManyValues) {
  struct Case {
    const char* what;
    std::size_t kept;
    std::size_t asked;
    bool doubles_asked;
    bool reused;
  };
  const Case cases[] = {
      {"as many", kLarge, kLarge, false, true},
      {"a few less", kLarge, kLarge - kLarge / 20, false, true},
      {"a sixteenth less", kLarge, kLarge - kLarge / 17, false, true},
      {"far fewer", kLarge, kLarge / 2, false, false},
      {"more", kLarge, kLarge + 1, false, false},
      {"of another type", kLarge, kLarge / 2, true, false},
      {"a small array, not kept", kLarge / 4, kLarge / 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_kept_values();
    const void* gone = drop_column<float>(c.kept);
    const std::size_t kept = kept_values_bytes();
    EXPECT_EQ(kept, c.kept * sizeof(float) >= kept_values_least ? c.kept * sizeof(float) : 0);
    if (c.doubles_asked) {
      const std::vector<double> taken = values_to_fill<double>(c.asked);
      EXPECT_EQ(taken.size(), c.asked);
      EXPECT_NE(static_cast<const void*>(taken.data()), gone);
      EXPECT_EQ(kept_values_bytes(), kept);
      continue;
    }
    const std::vector<float> taken = values_to_fill<float>(c.asked);
    EXPECT_EQ(taken.size(), c.asked);
    EXPECT_EQ(kept_values_bytes(), c.reused ? 0 : kept);
    if (c.reused) {
      EXPECT_EQ(taken.data(), gone);
      EXPECT_EQ(taken.back(), 7.0f);  // left as it was: the caller writes every value
    } else {
      EXPECT_EQ(taken.back(), 0.0f);
    }
  }
  release_kept_values();
}

TEST(KeptValues, TheSmallestArrayThatFitsIsTaken) {
  release_kept_values();
  const void* larger = drop_column<double>(kLarge + kLarge / 32);
  const void* exact = drop_column<double>(kLarge);
  const std::vector<double> first = values_to_fill<double>(kLarge);
  const std::vector<double> second = values_to_fill<double>(kLarge);
  EXPECT_EQ(static_cast<const void*>(first.data()), exact);
  EXPECT_EQ(static_cast<const void*>(second.data()), larger);
  EXPECT_EQ(kept_values_bytes(), 0u);
}

// Several arrays at once: kept ones of their type are taken as they are, the others come fresh
// and cleared, each of its own type and of the count asked.
TEST(KeptValues, ArraysTakenTogetherEachGetTheirOwnType) {
  release_kept_values();
  const void* kept_floats = drop_column<float>(kLarge);
  std::vector<FillValues> arrays{std::vector<double>(), std::vector<float>(), std::vector<float>(),
                                 std::vector<double>()};
  values_to_fill(arrays, kLarge);
  EXPECT_EQ(kept_values_bytes(), 0u);
  const auto& reused = std::get<std::vector<float>>(arrays[1]);
  EXPECT_EQ(reused.data(), kept_floats);
  EXPECT_EQ(reused.back(), 7.0f);
  for (const std::size_t fresh : {0, 2, 3}) {
    SCOPED_TRACE(fresh);
    std::visit(
        [](const auto& values) {
          ASSERT_EQ(values.size(), kLarge);
          EXPECT_EQ(std::count(values.begin(), values.end(), 0), static_cast<long>(kLarge));
        },
        arrays[fresh]);
  }
  EXPECT_TRUE(std::holds_alternative<std::vector<double>>(arrays[3]));
}

TEST(KeptValues, ArraysNotTakenAgainGoBackToTheSystem) {
  release_kept_values();
  drop_column<double>(kLarge);
  EXPECT_GT(kept_values_bytes(), 0u);
  // Waits on the state, bounded far above the keeping time so that a loaded machine passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (kept_values_bytes() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(kept_values_bytes(), 0u);
}

}  // namespace
}  // namespace trazzo::data
