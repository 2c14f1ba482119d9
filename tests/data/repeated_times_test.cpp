#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "data/repeated_times.hpp"

namespace trazzo::data {
namespace {

TEST(SeparateRepeatedTimes, LargeMagnitudesStillStepToDistinctValues) {
  for (double value : {1.7e9, -1.7e9, 1e15, 3e5}) {
    std::vector<double> times(5, value);
    separate_repeated_times(times);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]) << value;
  }
}

// The k-th repeat of a value as the step-by-step walk gives it: k calls of nextafter.
double stepped_by_walking(double value, int k) {
  double stepped = value;
  for (int i = 0; i < k; ++i) stepped = std::nextafter(stepped, INFINITY);
  return std::max(value + k * 1e-11, stepped);
}

TEST(SeparateRepeatedTimes, EveryRepeatMatchesTheStepByStepWalk) {
  const double values[] = {0.0,
                           -0.0,
                           5e-324,
                           -5e-324,
                           1e-300,
                           -1e-300,
                           1.0,
                           -1.0,
                           0.5,
                           3e5,
                           1.7e9,
                           -1.7e9,
                           1e15,
                           -1e15,
                           2.0 - 2.2e-16 * 4,
                           1.7976931348623157e308,
                           -INFINITY,
                           INFINITY};
  constexpr int repeats = 3000;
  for (const double value : values) {
    std::vector<double> sorted(repeats, value);
    separate_repeated_times(sorted);
    std::vector<double> scattered;  // repeats apart from each other take the hashed path
    for (int i = 0; i < repeats; ++i) scattered.insert(scattered.end(), {value, NAN});
    separate_repeated_times(scattered);
    for (int k = 0; k < repeats; ++k) {
      const double expected = k == 0 ? value : stepped_by_walking(value, k);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(sorted[k]), std::bit_cast<std::uint64_t>(expected))
          << value << " repeat " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(scattered[2 * k]),
                std::bit_cast<std::uint64_t>(expected))
          << value << " repeat " << k;
    }
  }
}

}  // namespace
}  // namespace trazzo::data
