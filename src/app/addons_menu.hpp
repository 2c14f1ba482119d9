#pragma once
// The Add-ons menu: "Run add-on file...", "Open add-ons folder" and the add-ons found in
// ~/.trazzo/addons, scanned afresh each time the menu opens (on a worker: the menu shows the
// new tree when the scan is done).

#include <memory>

#include "gui/item.hpp"
#include "gui/theme.hpp"

namespace trazzo::app {

void build_addons_menu(gui::Item& bar, const std::shared_ptr<gui::Theme>& border);

// Lends the add-on adapter the book bar and book creation of the main window.
void wire_addon_services();

}  // namespace trazzo::app
