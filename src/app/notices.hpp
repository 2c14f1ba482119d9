#pragma once
// The window that lists the open-source packages the program is built from, with their
// licences.

#include <string_view>

namespace trazzo::gui {
class Item;
}

namespace trazzo::app {

extern const std::string_view third_party_text;

// A new "Third Party Licenses" window on `host` at (100, 100), 600 by 500, each call another.
void show_third_party_info(gui::Item& host);

}  // namespace trazzo::app
