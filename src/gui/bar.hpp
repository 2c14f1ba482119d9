#pragma once
// The strip of bars along the bottom of the main window: the sidebar footer under the file list
// and, under the grid of every plot tab, the plot toolbar with the controls other features put
// on it. One set of sizes and styles makes the strip read as one row across the window: every
// bar button is as wide and as rounded as the others, every bar spaces its items alike, and
// text on every bar sits at the same height. UI thread only.

#include <memory>
#include <string>

#include "gui/containers.hpp"
#include "gui/item.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui::bar {

inline constexpr float button_width = 22;          // every bar button, whatever its label
inline constexpr float stepper_button_width = 18;  // a stepper's "-" and "+"
inline constexpr float spacing = 6;                // between neighbouring items on a row
inline constexpr float padding = 2;                // a row's offset inside its strip
// The strip: the last 24 pixels of a plot tab and of the sidebar, or, where the interface font as
// loaded is too tall for that (above 150 %), its line and a padding above and below it. Read as
// the sidebar and each plot tab are built, so that both strips are as high.
float height();

// The theme of a bar's row: 6 pixels between items side by side, 4 between stacked ones, and
// framed items padded 4 pixels left and right, none above and below. That vertical padding of
// 0 keeps text level on every bar, whatever the theme around it pads.
std::shared_ptr<Theme> row_theme();

// The style of one bar button: no padding inside its frame, corners rounded by 2. A theme that a
// caller gives a bar button takes the place of this style, so it is made from one.
std::shared_ptr<Theme> button_style();

// The tooltip of a bar's item, `target` (none: the item added to `parent` just before it):
// `text` in a bordered tooltip above the strip, clear of the item's neighbours.
std::shared_ptr<Tooltip> add_tooltip(Item& parent, std::string text,
                                     std::weak_ptr<Item> target = {});

// A bar button added to `parent`: `button_width` wide, in `theme`, or in a button style of its
// own when none is given.
std::shared_ptr<Button> add_button(Item& parent, std::string label,
                                   std::shared_ptr<Theme> theme = nullptr);

}  // namespace trazzo::gui::bar
