#pragma once
// The program raster's live-point limits, or its bake budget, for the length of a scope: a
// test that bakes even a few points, or in small batches, leaves the next test of the program
// the settings it found, also when an assertion ends it early.

#include <cstddef>
#include <utility>

#include "plotting/raster/line_raster.hpp"

namespace trazzo::ui_test {

class [[nodiscard]] ScopedLivePoints {
 public:
  ScopedLivePoints(std::size_t cell, std::size_t tab) : saved_(raster().live_point_limits()) {
    raster().set_live_points(cell, tab);
  }
  ~ScopedLivePoints() { raster().set_live_points(saved_.first, saved_.second); }
  ScopedLivePoints(const ScopedLivePoints&) = delete;
  ScopedLivePoints& operator=(const ScopedLivePoints&) = delete;

 private:
  static plotting::raster::LineRaster& raster() { return plotting::raster::LineRaster::instance(); }
  std::pair<std::size_t, std::size_t> saved_;
};

class [[nodiscard]] ScopedBakeBudget {
 public:
  explicit ScopedBakeBudget(const plotting::raster::BakeBudget& budget)
      : saved_(raster().bake_budget()) {
    raster().set_bake_budget(budget);
  }
  ~ScopedBakeBudget() { raster().set_bake_budget(saved_); }
  ScopedBakeBudget(const ScopedBakeBudget&) = delete;
  ScopedBakeBudget& operator=(const ScopedBakeBudget&) = delete;

 private:
  static plotting::raster::LineRaster& raster() { return plotting::raster::LineRaster::instance(); }
  plotting::raster::BakeBudget saved_;
};

}  // namespace trazzo::ui_test
