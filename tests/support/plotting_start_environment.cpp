// Starts plotting before the first test, as the program does before its first plot tab, in every
// test program that makes plot items (cmake/trazzo.cmake adds this file to them).
#include <gtest/gtest.h>

#include "plotting/plotting_start.hpp"

namespace {
class PlottingStarts final : public ::testing::Environment {
 public:
  void SetUp() override { trazzo::plotting::start_plotting(); }
};
[[maybe_unused]] ::testing::Environment* const plotting_starts =
    ::testing::AddGlobalTestEnvironment(new PlottingStarts);
}  // namespace
