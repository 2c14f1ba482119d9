#include "sidebar/rows.hpp"

#include "document/model.hpp"
#include "sidebar/file_records.hpp"

namespace trazzo::sidebar {

FileHeader::FileHeader(document::Id uid)
    : gui::CollapsingHeader(live_document().file(uid).filename), record_uid_(uid) {
  whole_label = true;
  folder = live_document().file(uid).folder.value_or("");
  bind_file(*this);
}

FileHeader::~FileHeader() { unbind_file(*this); }

void FileHeader::set_folder(const std::string& name) {
  if (!has_record()) return;
  live_document().set_file_folder(record_uid_, name.empty() ? std::nullopt : std::optional(name));
}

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
