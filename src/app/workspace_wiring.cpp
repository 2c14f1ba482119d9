#include "app/workspace_wiring.hpp"

#include <map>
#include <set>
#include <string>

#include "core/logging.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/loading_queue.hpp"
#include "sidebar/selection.hpp"
#include "workspace/records.hpp"
#include "workspace/services.hpp"

namespace trazzo::app {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

std::weak_ptr<gui::TabBar>& books() {
  static std::weak_ptr<gui::TabBar> bar;
  return bar;
}

// A file row that still has its data, or none.
std::shared_ptr<sidebar::FileWidget> file_row(const std::shared_ptr<gui::Item>& item) {
  auto row = std::dynamic_pointer_cast<sidebar::FileWidget>(item);
  return row && row->model() ? row : nullptr;
}

// The files of the sidebar, in the live document's order.
std::vector<std::shared_ptr<sidebar::FileWidget>> sidebar_rows() {
  auto area = sidebar::selection().file_area();
  return area ? sidebar::bound_file_rows(*area)
              : std::vector<std::shared_ptr<sidebar::FileWidget>>{};
}

plotting::FileIdOf ids_of(const std::vector<std::shared_ptr<sidebar::FileWidget>>& order) {
  auto ids = std::make_shared<std::map<document::Id, std::string>>();
  for (std::size_t n = 0; n < order.size(); ++n)
    ids->emplace(order[n]->record_uid(), workspace::file_id(n));
  return [ids](document::Id file) -> std::optional<std::string> {
    const auto it = ids->find(file);
    return it == ids->end() ? std::nullopt : std::optional(it->second);
  };
}

workspace::ViewCapture capture_view(const workspace::MoreSeries& more_series) {
  workspace::ViewCapture view;
  const auto order = save_order();
  for (const auto& row : order) view.files.push_back(row->record_uid());
  const auto more = [&more_series](const gui::Item& cell, std::vector<document::Series>& series) {
    more_series(&cell, series);
  };
  if (auto bar = books().lock())
    view.plot_books = plotting::capture_books(*bar, {ids_of(order), false, more});
  else
    log().warning("No plot_book_tab_bar found");
  if (const auto* groups = sidebar::group_model()) view.sidebar_state = groups->get_state();
  return view;
}

void clear_view() {
  if (auto* groups = sidebar::group_model()) groups->reset();
  sidebar::close_files(sidebar_rows());
  if (auto area = sidebar::selection().file_area()) {
    const auto rest = area->children();
    for (const auto& child : rest) child->remove();
  }
  if (auto bar = books().lock()) plotting::drop_books(*bar);
  sidebar::selection().refresh();
}

// The saved groups and colours apply once every file is back; without them the selection is
// only mirrored again.
void restore_sidebar_state(const workspace::Json& ui_state) {
  auto* groups = sidebar::group_model();
  if (!groups) return;
  const auto saved = ui_state.is_object() ? ui_state.find("sidebar") : ui_state.end();
  if (saved != ui_state.end() && saved->is_object() && !saved->empty())
    groups->apply_state(*saved);
  else
    sidebar::selection().refresh();
}

// The workspace holds the view's items as they come from gui::Item, and gives them back so.
workspace::ViewItem view_item(std::shared_ptr<gui::Item> item) { return item; }
gui::Item* item_of(const workspace::ViewItem& item) { return static_cast<gui::Item*>(item.get()); }

// The rows of a loaded workspace's files for its rebuilt tabs, found once for all its tabs.
class LoadedRows {
 public:
  std::shared_ptr<const plotting::LaterFileRows> of(
      const std::shared_ptr<const workspace::FileUidsById>& files) {
    if (files != files_.lock() || !rows_) {
      plotting::LaterFileRows rows;
      if (files)
        for (const auto& [id, uid] : *files)
          if (auto* header = sidebar::bound_file(uid)) rows.emplace(id, header->weak_from_this());
      rows_ = std::make_shared<const plotting::LaterFileRows>(std::move(rows));
      files_ = files;
    }
    return rows_;
  }

 private:
  std::weak_ptr<const workspace::FileUidsById> files_;
  std::shared_ptr<const plotting::LaterFileRows> rows_;
};

void wire_workspace_services() {
  auto& services = core::app().services<workspace::WorkspaceServices>();
  services.capture_view = capture_view;
  services.clear_view = clear_view;
  services.add_file_row = [](document::Id file, const std::string& label,
                             const std::string& folder) {
    auto area = sidebar::selection().file_area();
    if (!area) return false;
    auto row = area->add<sidebar::FileWidget>(label, files::file_store().get(file), file);
    row->set_folder(folder);
    return true;
  };
  services.add_book = [](const std::string& name, bool keep_default_tab) -> workspace::ViewItem {
    auto bar = books().lock();
    if (!bar) return nullptr;
    auto book = plotting::add_plot_book(*bar, name, plotting::OtherOverlays::keep);
    if (!keep_default_tab)
      if (auto plots = plotting::plot_tab_bar_of(*book)) plotting::remove_plot_tabs(*plots);
    return view_item(book);
  };
  services.add_tab = [rows = LoadedRows{}](
                         const workspace::ViewItem& item, const document::Tab& record,
                         const std::shared_ptr<const workspace::FileUidsById>& files) mutable
      -> workspace::ViewItem {
    auto* book = dynamic_cast<gui::Tab*>(item_of(item));
    auto bar = book ? plotting::plot_tab_bar_of(*book) : nullptr;
    return bar ? view_item(plotting::add_rebuilt_tab(*book, *bar, record, rows.of(files)))
               : nullptr;
  };
  services.tab_cells = [](const workspace::ViewItem& tab) {
    std::vector<workspace::ViewCell> cells;
    if (auto* plot_tab = dynamic_cast<plotting::PlotTab*>(item_of(tab)))
      for (const auto& cell : plot_tab->plot_list())
        cells.push_back(std::shared_ptr<const gui::Item>(cell));
    return cells;
  };
  services.restore_sidebar_state = restore_sidebar_state;
  services.read_series_data = plotting::read_series_data;
  services.read_source_file = sidebar::load_file_model;
}

}  // namespace

std::vector<std::shared_ptr<sidebar::FileWidget>> file_rows_in_plots() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> rows;
  if (auto bar = books().lock())
    for (const document::Id file : plotting::file_rows_in_plots(*bar))
      if (auto* header = sidebar::bound_file(file))
        if (auto row = file_row(header->shared_from_this())) rows.push_back(row);
  return rows;
}

std::vector<std::shared_ptr<sidebar::FileWidget>> save_order() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> order = sidebar_rows();
  std::set<const sidebar::FileWidget*> seen;
  for (const auto& row : order) seen.insert(row.get());
  // A plotted file that is no longer in the sidebar but not closed either (a closed file holds
  // no record: its series save without a file).
  for (const auto& row : file_rows_in_plots())
    if (row->has_record() && seen.insert(row.get()).second) order.push_back(row);
  return order;
}

plotting::FileIdOf file_ids() { return ids_of(save_order()); }

plotting::FileRows current_file_rows() {
  plotting::FileRows rows;
  const auto order = save_order();
  for (std::size_t n = 0; n < order.size(); ++n) rows.emplace(workspace::file_id(n), order[n]);
  return rows;
}

void wire_workspace_view(const std::shared_ptr<gui::TabBar>& book_bar) {
  books() = book_bar;
  wire_workspace_services();
  auto& tabs = core::app().services<plotting::TabDocumentServices>();
  tabs.plot_book_tab_bar = book_bar;
  tabs.file_ids = file_ids;
  wire_file_records();
  tabs.file_rows = current_file_rows;
}

void wire_file_records() {
  auto& tabs = core::app().services<plotting::TabDocumentServices>();
  tabs.file_record_of = [](const gui::Item& row) -> document::Id {
    const auto* header = dynamic_cast<const sidebar::FileHeader*>(&row);
    return header && header->has_record() ? header->record_uid() : 0;
  };
  tabs.file_row = [](document::Id uid) -> std::shared_ptr<gui::Item> {
    auto* header = sidebar::bound_file(uid);
    return header ? header->shared_from_this() : nullptr;
  };
}

}  // namespace trazzo::app
