#pragma once
// Where the sidebar and the plot tabs meet: the plot tabs' drops read sidebar rows, the
// selection, the loading queue and the notifications through what this lends them.

#include "gui/appearance.hpp"
#include "gui/viewport.hpp"

namespace trazzo::app {

// Lends the sidebar to plot tab drops; series colours follow `appearance` when given.
void wire_drops(gui::Viewport& viewport, const gui::Appearance* appearance = nullptr);

}  // namespace trazzo::app
