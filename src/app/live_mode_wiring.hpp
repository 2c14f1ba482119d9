#pragma once
// LIVE mode of the plot tabs reloads files through the sidebar's loader; the program lends it
// the main window here.

#include <functional>
#include <memory>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/item.hpp"

namespace trazzo::app {

// `book_bar` gives the plot books' tab bar; the LIVE buttons take their colour from
// `appearance` when given. Plot tabs made afterwards with experimental features on show LIVE
// mode.
void wire_live_mode(std::function<std::shared_ptr<gui::TabBar>()> book_bar,
                    const gui::Appearance* appearance = nullptr);

}  // namespace trazzo::app
