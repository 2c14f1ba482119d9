#pragma once
// A plot tab whose gestures read a pointer and a Ctrl key that the test sets.

#include <memory>

#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/gestures/gesture_support.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    for (const auto& cell : tab->plot_list()) {
      cell->axis(plot::AxisSlot::X1).set_range(0, 100);
      cell->axis(plot::AxisSlot::Y1).set_range(0, 100);
    }
  }

  PlotCell& cell(int i = 0) { return *tab->plot_list()[static_cast<std::size_t>(i)]; }
  // The pointer at `screen` pixels over the data point `coords`.
  void point_at(ImVec2 screen, plot::Point coords) { pointer = {screen, coords}; }

  std::shared_ptr<PlotTab> tab;
  PointerReading pointer;
  bool ctrl = false;

 private:
  core::ScopedOverride<GestureInput> input_{
      core::app().services<GestureInput>(),
      GestureInput{[this](const plot::Plot&) { return pointer; }, [this] { return ctrl; }}};
};

}  // namespace trazzo::plotting
