#pragma once
// What the plots redo once the Preferences dialog's Apply has saved new settings.

#include <memory>

#include "gui/item.hpp"

namespace trazzo::plotting {

// Registers two Apply steps: the line annotations under `root` format their labels again
// (decimals, dates, sub-seconds); every plot tab under the book tab bar drops its frozen images
// and, when the downsampling detail changed, downsamples again.
void install_preference_refresh(gui::Item& root, std::weak_ptr<gui::Item> book_tab_bar);

}  // namespace trazzo::plotting
