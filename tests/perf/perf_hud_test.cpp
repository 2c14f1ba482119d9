// The menu-bar frame-rate counter's colour bands.

#include <gtest/gtest.h>

#include "perf/perf_hud.hpp"

namespace trazzo::perf {
namespace {

TEST(FpsLevel, BandsAtTwoThirdsAndOneThirdOfTheTarget) {
  struct Case {
    double fps;
    int target;
    FpsLevel level;
  };
  for (const auto& [fps, target, level] : {Case{79.2, 120, FpsLevel::success}, Case{79.1, 120, FpsLevel::warning},
                                           Case{39.6, 120, FpsLevel::warning}, Case{39.5, 120, FpsLevel::error},
                                           Case{0.0, 120, FpsLevel::error}, Case{79.2, 0, FpsLevel::success},
                                           Case{79.1, -5, FpsLevel::warning}, Case{40, 60, FpsLevel::success}})
    EXPECT_EQ(fps_level(fps, target), level) << fps << " of " << target;
}

}  // namespace
}  // namespace trazzo::perf
