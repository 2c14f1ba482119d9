#include "app/template_wiring.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "app/main_window.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "core/yaml.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plot/record_axes.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/services.hpp"
#include "templates/record_tab.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_manager.hpp"
#include "templates/template_widgets.hpp"

namespace trazzo::app {
namespace {

// A plot tab's grid as the template code sees it.
class SubplotTemplateTab final : public templates::TemplateTab {
 public:
  explicit SubplotTemplateTab(const plotting::PlotTab& subplot)
      : widget_(std::static_pointer_cast<plotting::PlotTab>(
            std::const_pointer_cast<gui::Item>(subplot.shared_from_this()))) {}

  int rows() const override { return widget().rows(); }
  int cols() const override { return widget().cols(); }
  void change_subplot_count(std::optional<int> r, std::optional<int> c) override {
    widget().change_subplot_count(r, c);
  }
  int cell_count() const override { return static_cast<int>(widget().plot_list().size()); }
  plot::Plot& cell(int index) override { return plot_cell(index); }
  void set_cell_title(int index, std::string title) override {
    plot_cell(index).set_title(std::move(title));
  }
  void set_cell_axis_label(int index, plot::AxisSlot axis, std::string text) override {
    plot_cell(index).set_axis_label(plot::labelled_axis(axis), std::move(text));
  }

  std::vector<templates::PlottedSeries> series(int index) const override {
    std::vector<templates::PlottedSeries> list;
    for (const auto& line : plotting::plot_lines(plot_cell(index))) {
      templates::PlottedSeries s;
      s.key = templates::series_key(plotting::series_column(*line), line->label());
      s.kind = plotting::series_type_of(*line);
      s.y2 = plotting::is_on_y2(*line);
      s.factors = plotting::series_transforms(*line);
      if (const auto colour = plotting::series_chosen_colour(*line))
        s.colour = plotting::series_colour_text(*colour);
      list.push_back(std::move(s));
    }
    return list;
  }

  void set_series_y2(int index, std::size_t slot, bool y2) override {
    plotting::set_line_y_axis(line(index, slot), y2);
  }
  void set_series_factors(int index, std::size_t slot,
                          const templates::TransformValues& factors) override {
    // The new data is derived on a worker; the series shows it when it is ready.
    widget().transform_manager().apply_transform_values(line(index, slot), factors);
  }
  void set_series_colour(int index, std::size_t slot,
                         const std::optional<std::string>& colour) override {
    plotting::live_document().set_series_color(plotting::series_record_uid(line(index, slot)),
                                               colour);
  }
  void set_series_kind(int index, std::size_t slot, templates::SeriesType kind) override {
    plotting::change_series_type(line(index, slot), kind);
  }
  void content_changed(int index) override { plotting::notify_content_changed(plot_cell(index)); }
  void wake() override {
    widget().force_downsample();
    gui::ui::wake();
  }

  void drop_sidebar_files(const std::shared_ptr<gui::Item>& dragged) override {
    const auto& services = core::app().services<plotting::DropServices>();
    if (!services.dragged_files) return;
    plotting::handle_sidebar_files_drop(widget(), services.dragged_files(std::any(dragged)));
    if (services.clear_selection) services.clear_selection(false);
  }

  commands::TabUid history_tab() const override {
    const auto widget = widget_.lock();
    return widget ? widget->record_uid() : commands::no_tab;
  }

  std::optional<Record> record() const override {
    // A tab whose record has gone (closed, not yet destroyed) keeps what it is told on itself.
    const auto widget = widget_.lock();
    auto& model = plotting::live_document();
    if (!widget || !model.holds_tab(widget->record_uid())) return std::nullopt;
    return Record{&model, widget->record_uid()};
  }

 private:
  plotting::PlotTab& widget() const {
    auto widget = widget_.lock();
    if (!widget) throw commands::CommandError("The plot tab is closed");
    return *widget;
  }
  plotting::PlotCell& plot_cell(int index) const {
    return *widget().plot_list().at(static_cast<std::size_t>(index));
  }
  plot::PlotSeries& line(int index, std::size_t slot) const {
    return *plotting::plot_lines(plot_cell(index)).at(slot);
  }

  std::weak_ptr<plotting::PlotTab> widget_;
};

// One template side per plot tab, by the tab's item id; entries of closed tabs are dropped
// whenever a tab is added.
std::map<std::uint64_t, std::pair<std::weak_ptr<gui::Item>, std::shared_ptr<SubplotTemplateTab>>>&
tabs() {
  static std::map<std::uint64_t,
                  std::pair<std::weak_ptr<gui::Item>, std::shared_ptr<SubplotTemplateTab>>>
      all;
  return all;
}

// The template side hears of new plot tabs and of their changes while the program runs;
// wiring again replaces the subscriptions.
struct PlotTabSubscriptions {
  core::Subscription created;
  core::Subscription toolbar_built;
  core::Subscription records;
};
PlotTabSubscriptions& plot_tab_subscriptions() {
  static PlotTabSubscriptions subscriptions;
  return subscriptions;
}

// The "Template:" control at the end of the tab's toolbar, once the tab has its template side
// and its toolbar (whichever comes last), showing the template state the tab has then.
void add_template_dropdown(plotting::PlotTab& subplot) {
  const auto found = tabs().find(subplot.uid());
  if (found == tabs().end() || !subplot.toolbar_built()) return;
  templates::create_template_dropdown(subplot.toolbar(), found->second.second);
}

// A new tab's template side; its control comes with its toolbar.
void add_template_control(plotting::PlotTab& subplot) {
  // Closed tabs leave when the list has doubled since it was last swept, so that a workspace
  // of thousands of tabs adds them in linear time; a closed tab's entry is never found again.
  static std::size_t swept_size = 0;
  if (tabs().size() >= 2 * swept_size) {
    std::erase_if(tabs(), [](const auto& entry) { return entry.second.first.expired(); });
    swept_size = std::max<std::size_t>(tabs().size(), 8);
  }
  auto tab = std::make_shared<SubplotTemplateTab>(subplot);
  tabs()[subplot.uid()] = {subplot.weak_from_this(), tab};
  add_template_dropdown(subplot);
}

int cell_index_of(const plotting::PlotCell& cell) {
  const auto& cells = cell.plot_tab().plot_list();
  const auto at =
      std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.get() == &cell; });
  return at == cells.end() ? -1 : static_cast<int>(at - cells.begin());
}

// The tab's template: the one applied, else the file the tab's template state names (a tab
// saved as a template keeps no applied record). Read quietly: no recent entry, no toast.
std::shared_ptr<templates::Template> resolve_template(const templates::TemplateTab& tab) {
  if (tab.current_template) return tab.current_template;
  const auto& path = tab.state.current_template_path;
  if (!path) return nullptr;
  try {
    std::ifstream in(core::path_from_utf8(*path), std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return std::make_shared<templates::Template>(
        templates::TemplateManager::dict_to_template(core::yaml_load(text.str()), true));
  } catch (const std::exception& e) {
    templates::template_logger().warning("Could not read the tab's template {}: {}", *path,
                                         e.what());
    return nullptr;
  }
}

std::optional<plotting::ColumnMatch> template_drops(plotting::PlotTab& subplot,
                                                    const std::vector<document::Id>& files) {
  auto tab = template_tab_of(subplot);
  if (!tab || !tab->state.current_template_name) return std::nullopt;
  plotting::ColumnMatch match;
  const auto tmpl = resolve_template(*tab);
  if (!tmpl) {
    templates::template_logger().warning("Template '{}' could not be found; nothing dropped",
                                         *tab->state.current_template_name);
    match.template_missing = true;
    return match;
  }
  match.template_name = tmpl->name;
  const auto& cells = subplot.plot_list();
  for (const document::Id file : files) {
    const auto sources = plotting::series_sources(plotting::file_channels(file));
    std::vector<std::string> columns;
    // The sources of each column name, in their order: a wide file is not searched per target.
    std::unordered_map<std::string, std::vector<const plotting::SeriesSource*>> by_column;
    for (const auto& source : sources) {
      columns.push_back(source.column_name);
      by_column[source.column_name].push_back(&source);
    }
    for (const auto& [index, column] : templates::template_column_targets(*tmpl, columns)) {
      if (index < 0 || index >= static_cast<int>(cells.size())) continue;
      for (const auto* source : by_column[column])
        match.drops.push_back({*source, cells[static_cast<std::size_t>(index)]});
    }
    match.unmatched += templates::template_unmatched_names(*tmpl, columns);
  }
  return match;
}

plotting::TemplateChoice template_choices(plotting::PlotTab& subplot) {
  auto tab = template_tab_of(subplot);
  auto shapes = std::make_shared<templates::TemplateShapes>(tab ? resolve_template(*tab) : nullptr);
  return [shapes](plotting::PlotCell& cell, const std::string& column) {
    const auto shape = shapes->shape(cell_index_of(cell), column);
    return plotting::SeriesChoice{shape.kind, shape.y2, shape.factors, shape.colour};
  };
}

// The "+" menu's choice: a new tab in the book, loaded with the chosen template.
void new_plot_from_template(const std::function<std::shared_ptr<plotting::PlotTab>()>& on_add_plot,
                            const std::string& path) {
  auto subplot = on_add_plot();
  if (!subplot) return;
  auto tab = template_tab_of(*subplot);
  if (!tab) return;
  try {
    templates::load_template_from_file(*tab, path);
  } catch (const std::exception& e) {
    templates::template_logger().error("Error loading template: {}", e.what());
    return;
  }
  templates::set_template_file(*tab, core::path_from_utf8(path).stem().string(), path);
}

// The add-plot action of the selected book, else of the first book; none without books.
std::function<std::shared_ptr<plotting::PlotTab>()> active_book_add_plot() {
  auto bar = main_window().plot_book_tab_bar.lock();
  if (!bar) return {};
  std::shared_ptr<gui::Item> book = bar->selected();
  if (!book)
    if (const auto books = plotting::bound_books(bar.get()); !books.empty()) book = books.front();
  const auto* data = book ? book->data<plotting::BookTabData>() : nullptr;
  return data ? data->on_add_plot : nullptr;
}

std::size_t count_plot_lines(const plotting::PlotTab& subplot) {
  std::size_t n = 0;
  for (const auto& cell : subplot.plot_list()) n += plotting::plot_lines(*cell).size();
  return n;
}

// A new plot tab in the active book with the template applied and recorded, filled with the
// files' matching columns as one undo step; removed again when nothing was plotted.
void create_plot_from_template(const std::vector<std::shared_ptr<sidebar::FileWidget>>& files,
                               const std::string& path) {
  const auto on_add_plot = active_book_add_plot();
  if (!on_add_plot) {
    core::error_logger().error("No active book found for plot creation");
    return;
  }
  auto subplot = on_add_plot();
  auto tab = subplot ? template_tab_of(*subplot) : nullptr;
  if (!tab) return;
  try {
    templates::load_template_from_file(*tab, path);  // shows its own toast on failure
  } catch (const std::exception& e) {
    core::error_logger().error("Error loading template: {}", e.what());
    return;
  }
  templates::set_template_file(*tab, core::path_from_utf8(path).stem().string(), path);
  std::weak_ptr<plotting::PlotTab> weak = subplot;
  const auto drop_empty_plot = [weak] {
    auto plot = weak.lock();
    if (!plot) return;
    if (count_plot_lines(*plot) > 0) {
      // The files went where the template puts them: the tab still shows the template as is.
      if (auto tab = template_tab_of(*plot)) templates::write_template_modified(*tab, false);
      return;
    }
    if (auto tab = plot->tab()) tab->remove();
  };
  std::vector<document::Id> uids;
  for (const auto& file : files) uids.push_back(file->record_uid());
  plotting::handle_sidebar_files_drop(*subplot, uids, drop_empty_plot);
}

// The sidebar file menu's "Create Plot from Template" entries: favourites, the five newest
// recent templates and "Load Template...".
std::vector<gui::ContextMenuItem> template_submenu_children(
    const std::vector<std::shared_ptr<sidebar::FileWidget>>& files) {
  const auto choose = [files](const std::string& path) { create_plot_from_template(files, path); };
  std::vector<gui::ContextMenuItem> entries;
  const auto favourites = templates::template_manager().get_favourites();
  auto recent = templates::template_manager().get_recent_templates();
  if (recent.size() > 5) recent.resize(5);
  for (const auto& [header, paths] :
       {std::pair{"Favourites", favourites}, std::pair{"Recent", recent}}) {
    if (paths.empty()) continue;
    entries.push_back(gui::ContextMenuItem::separator(header));
    for (std::size_t i = 0; i < paths.size(); ++i)
      entries.push_back(gui::ContextMenuItem::entry(
          fmt::format("{}##{}{}", core::path_from_utf8(paths[i]).stem().string(), header, i),
          [choose, path = paths[i]] { choose(path); }));
  }
  if (!entries.empty()) entries.push_back(gui::ContextMenuItem::separator());
  entries.push_back(gui::ContextMenuItem::entry("Load Template...", [choose] {
    const auto folder = templates::template_manager().template_dir();
    std::filesystem::create_directories(folder);
    const auto& open = core::app().services<templates::TemplateUiServices>().open_files;
    if (!open) return;
    open({"Load Template", folder.string(), false, templates::template_file_filters()},
         [choose](const std::vector<std::filesystem::path>& paths) {
           if (paths.empty()) return;
           gui::ui::post([choose, path = paths.front().string()] { choose(path); });
         });
  }));
  return entries;
}

// Saved workspaces and tab copies carry each tab's template record; a rebuild writes the one
// it read, normalised as the template side reads it, into the tab's record by its uid, which
// the tab's template side then shows.
void wire_workspace_templates() {
  auto& hooks = core::app().services<plotting::TabDocumentServices>();
  hooks.restore_template = [](plotting::PlotTab& subplot, const plotting::Json* data,
                              const plotting::TabTemplateState& saved) {
    templates::TemplateState state;
    state.current_template_name = saved.name;
    state.current_template_path = saved.path;
    state.is_dirty = saved.is_dirty;
    state.path_from_workspace = saved.path_from_workspace;
    templates::write_template(plotting::live_document(), subplot.record_uid(),
                              data ? std::make_shared<templates::Template>(
                                         templates::TemplateManager::dict_to_template(*data, false))
                                   : nullptr,
                              state);
  };
  hooks.template_folder = [] { return templates::template_manager().template_dir(); };
}

// What the template commands set on the window beside the records: the cells' axis ends and
// locks, and the redraw after a template reshaped a tab.
void wire_template_view() {
  auto& view = core::app().services<templates::TemplateViewServices>();
  view.shown_cell = [](document::Id cell) -> plot::Plot* { return plotting::bound_cell(cell); };
  view.content_changed = [](document::Id cell) {
    if (auto* shown = plotting::bound_cell(cell)) plotting::notify_content_changed(*shown);
  };
  view.redraw = [](document::Id tab) {
    if (auto* shown = plotting::bound_tab(tab)) shown->force_downsample();
    gui::ui::wake();
  };
}

// What follows in the records a template command edits: a series the template draws as scatter
// hands its cell's analysis module on, as a series taken off the cell does.
void wire_template_records() {
  core::app().services<templates::TemplateRecordServices>().series_retyped =
      [](document::Model& model, document::Id series) {
        if (!plotting::analysable(model.series(series)))
          plotting::hand_on_analysed_series(model, model.cell_of_series(series), series);
      };
}

// Shows each change of a tab's template record on the tab's template side.
void show_template_records() {
  plot_tab_subscriptions().records =
      plotting::live_document().subscribe([](const document::Change& change) {
        const auto show = [](document::Id uid, auto&& how) {
          const auto* subplot = plotting::bound_tab(uid);
          if (!subplot) return;
          const auto found = tabs().find(subplot->uid());
          if (found != tabs().end()) how(*found->second.second, plotting::live_document().tab(uid));
        };
        if (const auto* e = std::get_if<document::TemplateChanged>(&change))
          show(e->tab, templates::show_template);
        else if (const auto* e = std::get_if<document::TemplateModifiedChanged>(&change))
          show(e->tab, templates::show_template_modified);
      });
}

}  // namespace

std::shared_ptr<templates::TemplateTab> template_tab_of(const plotting::PlotTab& subplot) {
  // A tab restored from a workspace gets its template back with its cells.
  subplot.plot_list();
  const auto found = tabs().find(subplot.uid());
  return found == tabs().end() ? nullptr : found->second.second;
}

void wire_templates(std::function<std::shared_ptr<platform::FileDialog>()> file_dialog) {
  auto& events = core::app().events();
  plot_tab_subscriptions().created = events.subscribe<plotting::PlotTabCreated>(
      [](const plotting::PlotTabCreated& e) { add_template_control(e.subplot); });
  plot_tab_subscriptions().toolbar_built = events.subscribe<plotting::PlotTabToolbarBuilt>(
      [](const plotting::PlotTabToolbarBuilt& e) { add_template_dropdown(e.subplot); });
  auto& subplots = core::app().services<plotting::SubplotServices>();
  subplots.reapply_template_axis_values = [](plotting::PlotCell& cell, bool y_only) {
    const auto& subplot = cell.plot_tab();
    const auto tab = template_tab_of(subplot);
    const auto tmpl = tab ? tab->current_template : nullptr;
    const int index = cell_index_of(cell);
    if (!tmpl || index < 0 || index >= subplot.rows() * subplot.cols()) return;
    // The template cell that also gives the cell's series their settings: the one at the
    // cell's index in the template's own grid, whatever the tab's grid is now.
    if (const auto* entry = templates::template_cell(*tmpl, index))
      templates::reapply_template_axis_values(cell, entry, y_only);
  };
  core::app().services<plotting::SeriesServices>().template_choices = template_choices;
  core::app().services<plotting::FileDropServices>().by_template = template_drops;
  wire_workspace_templates();
  wire_template_view();
  wire_template_records();
  show_template_records();
  core::app().services<sidebar::SidebarServices>().template_submenu = template_submenu_children;
  core::app().services<plotting::PlotBookServices>().add_plot_right_click = [](auto on_add_plot) {
    templates::show_new_plot_from_template_menu(
        [on_add_plot](const std::string& path) { new_plot_from_template(on_add_plot, path); });
  };
  auto& ui = core::app().services<templates::TemplateUiServices>();
  ui.open_files = [file_dialog](const platform::OpenFilesRequest& request,
                                platform::FilesChosen done) {
    file_dialog()->open_files(request, std::move(done));
  };
  ui.save_file = [file_dialog](const platform::SaveFileRequest& request,
                               platform::FilesChosen done) {
    file_dialog()->save_file(request, std::move(done));
  };
}

}  // namespace trazzo::app
