#pragma once
// The window that lists the open-source packages the program is built from, with their
// licences.

#include <memory>
#include <string_view>

namespace trazzo::gui {
class Item;
class Theme;
}  // namespace trazzo::gui

namespace trazzo::app {

extern const std::string_view third_party_text;

// A new "Third Party Licenses" window on `host` at (100, 100), 600 by 500, each call another,
// drawn with `theme`.
void show_third_party_info(gui::Item& host, std::shared_ptr<gui::Theme> theme);

}  // namespace trazzo::app
