#pragma once
// What one analysis module draws on one plot cell (reference lines, a floating window, curves),
// kept by the cell's host from the first time the module runs there until the cell goes. The
// host holds one per module that ran, made by the module's entry (module_registry.hpp), and
// tells each what happens to the cell; the module alone knows what its overlay holds.

#include <memory>
#include <vector>

#include "gui/window.hpp"

namespace trazzo::plotting {

class ModuleOverlay {
 public:
  virtual ~ModuleOverlay() = default;

  // Brings the drawing in line with the cell's settings and last result; with `active` false
  // (another module runs, or none), takes it down.
  virtual void sync(bool active) = 0;
  // The cell's tab stops or starts being shown: floating windows go and come with it.
  virtual void hide() {}
  virtual void show() {}
  // The colour theme changed.
  virtual void refresh_colors() {}
  // The room the overlay's windows take above the docked results table.
  virtual float room_above_table() { return 0.0f; }
  // The overlay's floating windows, in the order the screen stacks them.
  virtual std::vector<std::shared_ptr<gui::Window>> windows() const { return {}; }
};

}  // namespace trazzo::plotting
