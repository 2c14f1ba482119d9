#include "sidebar/file_records.hpp"

#include <set>
#include <unordered_map>
#include <variant>

#include "core/app_context.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {
namespace {

using document::Id;

// The file headers by uid, and the one subscription that shows the files' changes on them.
struct FileBinder {
  std::unordered_map<Id, FileHeader*> rows;
  core::Subscription changes;

  FileBinder() {
    changes = live_document().subscribe([this](const document::Change& change) {
      std::visit([this](const auto& event) { show(event); }, change);
    });
  }

  FileHeader* row(Id uid) const {
    const auto it = rows.find(uid);
    return it == rows.end() ? nullptr : it->second;
  }

  template <class Event>
  void show(const Event&) {}
  void show(const document::FileRenamed& e) {
    if (auto* header = row(e.file)) header->set_label(live_document().file(e.file).filename);
  }
  void show(const document::FileFolderChanged& e) {
    if (auto* header = row(e.file))
      header->folder = live_document().file(e.file).folder.value_or("");
  }
  // Under each parent, its file headers take the places file headers held, in the document's
  // order; its other children stay where they are.
  void show(const document::FilesReordered&) {
    std::set<gui::Item*> parents;
    for (const auto& [uid, header] : rows)
      if (header->parent()) parents.insert(header->parent());
    for (gui::Item* parent : parents) show_order(*parent);
  }
  void show_order(gui::Item& parent) {
    auto children = parent.children();
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < children.size(); ++i)
      if (const auto* header = dynamic_cast<const FileHeader*>(children[i].get());
          header && row(header->record_uid()) == header)
        places.push_back(i);
    std::size_t next = 0;
    for (const document::File& file : live_document().document().files)
      if (auto* header = row(file.uid); header && header->parent() == &parent)
        children[places.at(next++)] = header->shared_from_this();
    for (std::size_t i = 0; i < children.size(); ++i) children[i]->move_to(i);
  }
};

FileBinder& binder() {
  // Never destroyed: rows that outlive the program's statics still unbind.
  static FileBinder& one = *new FileBinder;
  return one;
}

}  // namespace

document::Model& live_document() { return core::app().services<document::Model>(); }

Id bind_file(FileHeader& row, document::File record) {
  auto& b = binder();
  const Id uid = live_document().add_file(std::move(record));
  b.rows[uid] = &row;
  return uid;
}

void unbind_file(Id uid) {
  binder().rows.erase(uid);
  files::file_store().erase(uid);
  live_document().remove_file(uid);
}

void unbind_closed_files(const std::vector<std::shared_ptr<FileWidget>>& rows) {
  auto& b = binder();
  std::vector<Id> uids;
  for (const auto& row : rows)
    if (row->has_record()) {
      b.rows.erase(row->record_uid());
      uids.push_back(row->record_uid());
      row->record_closed();
    }
  files::file_store().erase(uids);
  live_document().remove_files(uids);
}

FileHeader* bound_file(Id uid) { return binder().row(uid); }

std::vector<std::shared_ptr<FileWidget>> bound_file_rows(const gui::Item& area) {
  std::vector<std::shared_ptr<FileWidget>> out;
  for (const document::File& file : live_document().document().files)
    if (auto* header = bound_file(file.uid); header && header->parent() == &area)
      if (auto* row = dynamic_cast<FileWidget*>(header); row && row->model())
        out.push_back(std::static_pointer_cast<FileWidget>(row->shared_from_this()));
  return out;
}

void order_file_rows(const std::vector<std::shared_ptr<gui::Item>>& rows) {
  std::vector<Id> order;
  for (const auto& item : rows)
    if (const auto* header = dynamic_cast<const FileHeader*>(item.get());
        header && bound_file(header->record_uid()) == header)
      order.push_back(header->record_uid());
  live_document().order_files(order);
}

}  // namespace trazzo::sidebar
