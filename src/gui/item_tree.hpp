#pragma once
// Walks over an item's subtree: the list an owner takes before it deletes an item, so that it
// can break what the subtree's hooks still hold once the item is gone, and a text dump of a
// subtree for diagnostics.

#include <memory>
#include <string>
#include <vector>

#include "gui/item.hpp"

namespace trazzo::gui {

// The item and everything below it, depth first, each item before its children.
std::vector<std::shared_ptr<Item>> item_tree(Item& item);

// Drops the hooks, drag sources and drop types of every listed item. Hooks are functions that
// may hold other items (menus pointing back at their row, closures over a series), so a
// deleted subtree whose hooks are dropped frees everything it held once the list goes.
void release_items(const std::vector<std::shared_ptr<Item>>& items);

// One line per item: indented by depth, the item's kind, its label, and "hidden" for an item
// that is not shown.
std::string dump_item_tree(const Item& item);

}  // namespace trazzo::gui
