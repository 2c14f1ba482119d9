#include "app/workspace_wiring.hpp"

#include <map>
#include <set>
#include <string>

#include "core/logging.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/live/last_data.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/structure_binding.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/selection.hpp"
#include "workspace/records.hpp"
#include "workspace/services.hpp"

namespace trazzo::app {

namespace {

std::weak_ptr<gui::TabBar>& books() {
  static std::weak_ptr<gui::TabBar> bar;
  return bar;
}

plotting::FileIdOf ids_of(const std::vector<document::Id>& order) {
  auto ids = std::make_shared<std::map<document::Id, std::string>>();
  for (std::size_t n = 0; n < order.size(); ++n) ids->emplace(order[n], workspace::file_id(n));
  return [ids](document::Id file) -> std::optional<std::string> {
    const auto it = ids->find(file);
    return it == ids->end() ? std::nullopt : std::optional(it->second);
  };
}

workspace::ViewCapture capture_view() {
  workspace::ViewCapture view;
  view.files = saved_files();
  view.inputs = plotting::store_views_for_save({});
  for (auto& file : plotting::live::last_data_files()) {
    for (const document::Id series : file.series)
      if (const auto shown = view.inputs.shown.find(series); shown != view.inputs.shown.end())
        shown->second.file = file.uid;
    view.unheld_files.push_back({file.uid, std::move(file.label), std::move(file.model)});
  }
  if (const auto* groups = sidebar::group_model()) view.sidebar_state = groups->get_state();
  return view;
}

void clear_view() {
  if (auto* groups = sidebar::group_model()) groups->reset();
  sidebar::close_files(saved_files());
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

void wire_workspace_services() {
  auto& services = core::app().services<workspace::WorkspaceServices>();
  services.capture_view = capture_view;
  services.clear_view = clear_view;
  services.open_file = [](document::Id file, files::FileModelPtr model, const std::string& label,
                          const std::string& folder) {
    if (!sidebar::selection().file_area()) return false;
    files::open_file(label, std::move(model), file);
    sidebar::live_document().set_file_folder(file,
                                             folder.empty() ? std::nullopt : std::optional(folder));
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
  services.add_tab =
      [](const workspace::ViewItem& item, const document::Tab& record,
         const std::shared_ptr<const workspace::FileUidsById>& files) -> workspace::ViewItem {
    auto* book = dynamic_cast<gui::Tab*>(item_of(item));
    auto bar = book ? plotting::plot_tab_bar_of(*book) : nullptr;
    return bar ? view_item(plotting::add_rebuilt_tab(*book, *bar, record, files)) : nullptr;
  };
  services.tab_cells = [](const workspace::ViewItem& tab) {
    std::vector<document::Id> cells;
    if (auto* plot_tab = dynamic_cast<plotting::PlotTab*>(item_of(tab)))
      for (const auto& cell : plot_tab->plot_list()) cells.push_back(cell->record_uid());
    return cells;
  };
  services.restore_sidebar_state = restore_sidebar_state;
  services.read_series_data = plotting::read_series_data;
  services.read_source_file = loaders::load_file_model;
  services.read_module_setting = plotting::read_saved_setting;
}

}  // namespace

std::vector<std::shared_ptr<sidebar::FileWidget>> file_rows_in_plots() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> rows;
  for (const document::Id file : plotting::file_rows_in_plots())
    if (auto row = sidebar::file_row(file)) rows.push_back(std::move(row));
  return rows;
}

std::vector<document::Id> saved_files() {
  std::vector<document::Id> order;
  for (const document::File& file : sidebar::live_document().document().files)
    if (files::file_store().get(file.uid)) order.push_back(file.uid);
  return order;
}

std::vector<std::shared_ptr<sidebar::FileWidget>> save_order() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> rows;
  for (const document::Id file : saved_files())
    if (auto row = sidebar::file_row(file)) rows.push_back(std::move(row));
  return rows;
}

plotting::FileIdOf file_ids() { return ids_of(saved_files()); }

plotting::FileUids current_file_uids() {
  plotting::FileUids uids;
  const auto order = saved_files();
  for (std::size_t n = 0; n < order.size(); ++n) uids.emplace(workspace::file_id(n), order[n]);
  return uids;
}

void wire_workspace_view(const std::shared_ptr<gui::TabBar>& book_bar) {
  books() = book_bar;
  wire_workspace_services();
  auto& tabs = core::app().services<plotting::TabDocumentServices>();
  tabs.plot_book_tab_bar = book_bar;
  tabs.file_ids = file_ids;
  tabs.file_uids = current_file_uids;
}

}  // namespace trazzo::app
