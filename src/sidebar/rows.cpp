#include "sidebar/rows.hpp"

namespace trazzo::sidebar {

bool is_series_row(const gui::Item& item) {
  return dynamic_cast<const gui::Selectable*>(&item) != nullptr;
}

bool is_file_header(const gui::Item& item) {
  return dynamic_cast<const gui::CollapsingHeader*>(&item) != nullptr;
}

bool matches_search(const gui::Item& item) {
  if (!is_series_row(item)) return logical_show(item);
  if (const auto* row = dynamic_cast<const ChannelRow*>(&item); row && !row->search_match)
    return false;
  return item.parent() != nullptr && logical_show(*item.parent());
}

}  // namespace trazzo::sidebar
