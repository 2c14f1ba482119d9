#pragma once
// The program raster's bake budget for the length of a scope: a test that bakes in small
// batches leaves the next test of the program the budget it found, also when an assertion ends
// it early.

#include "plotting/raster/line_raster.hpp"

namespace trazzo::ui_test {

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
