#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "data/downsample/point_scan.hpp"

namespace trazzo::data::downsample {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Long enough to be read in several parallel parts, whose joins must see what a plain loop
// sees.
constexpr std::size_t long_series = 200'000;
constexpr std::size_t part_edge = 65'536;

struct Series {
  std::vector<double> x;
  std::vector<float> y;
};

Series ramp(std::size_t n) {
  Series s;
  for (std::size_t i = 0; i < n; ++i) {
    s.x.push_back(static_cast<double>(i) * 0.001);
    s.y.push_back(static_cast<float>(std::sin(static_cast<double>(i) * 0.01)));
  }
  return s;
}

TEST(PointScan, TimeAxisScannedOnceAgreesWithTheFullScan) {
  struct Case {
    const char* name;
    Series series;
    bool clean;
  };
  std::vector<Case> cases;
  cases.push_back({"clean", ramp(long_series), true});
  {
    Series s = ramp(long_series);
    s.x[part_edge] = s.x[part_edge - 1];  // a repeated time stamp does not step back
    cases.push_back({"repeated time at a part's edge", s, true});
  }
  {
    Series s = ramp(long_series);
    s.x[part_edge] = s.x[part_edge - 1] - 1.0;
    cases.push_back({"step back at a part's edge", s, false});
  }
  {
    Series s = ramp(long_series);
    s.x[part_edge - 1] = nan;
    cases.push_back({"NaN time at a part's edge", s, false});
  }
  {
    Series s = ramp(long_series);
    s.y[7] = std::nanf("");
    cases.push_back({"NaN value", s, false});
  }
  {
    Series s = ramp(long_series);
    s.x.front() = -inf;
    s.x.back() = inf;
    cases.push_back({"infinite ends", s, true});
  }
  cases.push_back(
      {"all NaN", Series{std::vector<double>(10, nan), std::vector<float>(10, 1)}, false});
  cases.push_back({"empty", Series{}, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& x = c.series.x;
    const AxisScan axis = scan_axis(x);
    const PointScan once = scan_points(x, axis, c.series.y);
    const PointScan full = scan_points(x, c.series.y);
    EXPECT_EQ(once.valid, full.valid);
    EXPECT_EQ(once.ascending, full.ascending);
    EXPECT_EQ(once.first_x, full.first_x);
    EXPECT_EQ(once.last_x, full.last_x);
    EXPECT_EQ(once.clean(x.size()), c.clean);

    std::vector<double> numbers;
    std::copy_if(x.begin(), x.end(), std::back_inserter(numbers),
                 [](double v) { return !std::isnan(v); });
    if (numbers.empty()) {
      EXPECT_TRUE(std::isnan(axis.lo) && std::isnan(axis.hi));
    } else {
      EXPECT_EQ(axis.lo, *std::min_element(numbers.begin(), numbers.end()));
      EXPECT_EQ(axis.hi, *std::max_element(numbers.begin(), numbers.end()));
    }
  }
}

TEST(PointScan, DifferentLengthsAreRefused) {
  const std::vector<double> x{0, 1, 2};
  const std::vector<float> y{0, 1};
  EXPECT_THROW(scan_points(x, y), std::invalid_argument);
  EXPECT_THROW(scan_points(x, scan_axis(x), y), std::invalid_argument);
}

}  // namespace
}  // namespace trazzo::data::downsample
