#include "sidebar/file_records.hpp"

#include <set>
#include <unordered_map>
#include <variant>

#include "core/app_context.hpp"
#include "core/utf8_path.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/lazy_reads.hpp"
#include "sidebar/preview_stream.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"

namespace trazzo::sidebar {
namespace {

using document::Id;

void settle_file_area_soon();

// The file headers by uid, and the one subscription that makes, changes and removes them as the
// files' records change.
struct FileBinder {
  std::unordered_map<Id, FileHeader*> rows;
  core::Subscription changes;
  core::Subscription opened;

  FileBinder() {
    changes = live_document().subscribe([this](const document::Change& change) {
      std::visit([this](const auto& event) { show(event); }, change);
    });
    // The rows of a file the loading queue opened are settled before its next file is read.
    opened = core::app().events().subscribe<loaders::FilesOpened>(
        [](const loaders::FilesOpened&) { settle_file_area(); });
  }

  FileHeader* row(Id uid) const {
    const auto it = rows.find(uid);
    return it == rows.end() ? nullptr : it->second;
  }

  template <class Event>
  void show(const Event&) {}
  // A record whose data the store holds gets its row at the end of the file area; one without
  // data is shown by whatever made it.
  void show(const document::FileAdded& e) {
    const auto area = selection().file_area();
    if (!area || row(e.file) || !files::file_store().get(e.file)) return;
    const auto& make = core::app().services<SidebarServices>().make_file_row;
    std::shared_ptr<FileWidget> made = make ? make(e.file) : nullptr;
    if (!made) made = std::make_shared<FileWidget>(e.file);
    area->attach(made);
    cache_time_column(*made);
    stream_preview_update(made);
    settle_file_area_soon();
  }
  void show(const document::FileRemoved& e) {
    const auto it = rows.find(e.file);
    if (it == rows.end()) return;
    FileHeader& header = *it->second;
    rows.erase(it);
    header.record_closed();
    header.remove();
    settle_file_area_soon();  // the selection and the search forget the row
  }
  // Only a row with data shows a file's data; a bare header has none to replace.
  void show(const document::FileDataReplaced& e) {
    if (auto* file = dynamic_cast<FileWidget*>(row(e.file))) file->show_stored_data();
  }
  void show(const document::FileChannelsChanged& e) {
    if (auto* file = dynamic_cast<FileWidget*>(row(e.file)))
      file->show_channels(live_document().file(e.file).columns);
  }
  void show(const document::FileRenamed& e) {
    if (auto* header = row(e.file)) header->set_label(live_document().file(e.file).filename);
    tell_namesakes();
  }
  void show(const document::ChannelRenamed& e) {
    if (auto* file = dynamic_cast<FileWidget*>(row(e.file))) file->show_channel_name(e.column);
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
  // Files of one name tell where each comes from (FileWidget::namesake_hint).
  void tell_namesakes() {
    std::unordered_map<std::string, std::vector<FileWidget*>> by_name;
    for (const auto& [uid, header] : rows)
      if (auto* file = dynamic_cast<FileWidget*>(header); file && file->model())
        by_name[file->label()].push_back(file);
    for (const auto& [name, files] : by_name)
      for (FileWidget* file : files)
        file->set_namesake_hint(files.size() > 1 ? source_hint(*file, files) : std::string());
  }
  // The source's file name, after its folder's name when a namesake's source has that file
  // name too; empty for a file without a source.
  static std::string source_hint(const FileWidget& file,
                                 const std::vector<FileWidget*>& namesakes) {
    const auto& path = file.model()->file_path;
    if (!path || path->empty()) return {};
    const std::string name = core::utf8_path(path->filename());
    for (const FileWidget* other : namesakes) {
      const auto& other_path = other->model()->file_path;
      if (other != &file && other_path && other_path->filename() == path->filename() &&
          !path->parent_path().filename().empty())
        return core::utf8_path(path->parent_path().filename()) + "/" + name;
    }
    return name;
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

// Set while a settle of the file area waits in the UI queue; whoever settles it first clears it.
bool area_unsettled = false;

// Files opened in one go settle the area once, after the last of them.
void settle_file_area_soon() {
  area_unsettled = true;
  gui::ui::post(
      [] {
        if (area_unsettled) settle_file_area();
      },
      "settle_file_area");
}

FileBinder& binder() {
  // Never destroyed: rows that outlive the program's statics still unbind.
  static FileBinder& one = *new FileBinder;
  return one;
}

}  // namespace

void watch_file_records() { binder(); }

void settle_file_area() {
  area_unsettled = false;
  auto area = selection().file_area();
  if (!area) return;
  binder().tell_namesakes();
  keep_overlay_last(*area);
  selection().refresh();
  apply_file_search_global();
}

void bind_file(FileHeader& row) { binder().rows[row.record_uid()] = &row; }

void unbind_file(const FileHeader& row) {
  auto& rows = binder().rows;
  if (const auto it = rows.find(row.record_uid()); it != rows.end() && it->second == &row)
    rows.erase(it);
}

std::shared_ptr<FileWidget> open_file_row(std::string label, files::FileModelPtr model) {
  if (!selection().file_area()) return nullptr;
  return file_row(files::open_file(std::move(label), std::move(model)));
}

FileHeader* bound_file(Id uid) { return binder().row(uid); }

std::shared_ptr<FileWidget> file_row(Id uid) {
  auto* row = dynamic_cast<FileWidget*>(bound_file(uid));
  return row && row->model() ? std::static_pointer_cast<FileWidget>(row->shared_from_this())
                             : nullptr;
}

std::vector<std::shared_ptr<FileWidget>> bound_file_rows(const gui::Item& area) {
  std::vector<std::shared_ptr<FileWidget>> out;
  for (const document::File& file : live_document().document().files)
    if (auto row = file_row(file.uid); row && row->parent() == &area) out.push_back(std::move(row));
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
