#pragma once
// The order of the books and of each book's plot tabs as the live document holds it, and the
// items that show it: the binder puts an item that its record moved in the same place among
// its siblings, and the tab bars draw their tabs in the order of their items.

#include "document/model.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

void show_structure(const document::TabMoved& change);
void show_structure(const document::BookMoved& change);

// A book or plot tab that the user dragged in its bar to stand before `next` (null: after the
// others): moves its record there, and so its item.
void move_dragged_tab(gui::Item& tab, const gui::Item* next);

}  // namespace trazzo::plotting
