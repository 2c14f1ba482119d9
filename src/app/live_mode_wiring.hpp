#pragma once
// LIVE mode of the plot tabs reloads files through the sidebar's loader and rows, and live
// streams show as sidebar rows with a connect dialog; the program lends them the main window
// here.

#include <functional>
#include <memory>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/item.hpp"

namespace trazzo::app {

// `file_area` gives the sidebar container of the file rows, `book_bar` the plot books' tab bar;
// the LIVE buttons take their colour from `appearance` when given.
void wire_live_mode(std::function<std::shared_ptr<gui::Item>()> file_area,
                    std::function<std::shared_ptr<gui::TabBar>()> book_bar,
                    const gui::Appearance* appearance = nullptr);

// Installs the live streams' rows, plot refreshes and connect dialog over the main window's
// file area, plot books and file dialogs.
void install_live_services();

}  // namespace trazzo::app
