#include "app/template_wiring.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "core/yaml.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/series/series_engine.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_manager.hpp"
#include "templates/template_widgets.hpp"

namespace trazzo::app {
namespace {

using plotting::SeriesType;
using templates::SeriesKind;

SeriesKind kind_of(SeriesType type) {
  switch (type) {
    case SeriesType::Scatter: return SeriesKind::scatter;
    case SeriesType::Stairs: return SeriesKind::stairs;
    case SeriesType::Line: break;
  }
  return SeriesKind::line;
}

SeriesType type_of(SeriesKind kind) {
  switch (kind) {
    case SeriesKind::scatter: return SeriesType::Scatter;
    case SeriesKind::stairs: return SeriesType::Stairs;
    case SeriesKind::line: break;
  }
  return SeriesType::Line;
}

templates::Factors factors_of(const plotting::TransformValues& t) {
  return {t.x_mult, t.x_div, t.x_add, t.y_mult, t.y_div, t.y_add};
}

// A plot tab's grid as the template code sees it.
class SubplotTemplateTab final : public templates::TemplateTab {
 public:
  explicit SubplotTemplateTab(const plotting::SubplotWidget& subplot)
      : widget_(std::static_pointer_cast<plotting::SubplotWidget>(
            std::const_pointer_cast<gui::Item>(subplot.shared_from_this()))) {}

  int rows() const override { return widget().rows(); }
  int cols() const override { return widget().cols(); }
  void change_subplot_count(std::optional<int> r, std::optional<int> c) override { widget().change_subplot_count(r, c); }
  int cell_count() const override { return static_cast<int>(widget().plot_list().size()); }
  plot::Plot& cell(int index) override { return plot_cell(index); }

  std::vector<templates::PlottedSeries> series(int index) const override {
    std::vector<templates::PlottedSeries> list;
    for (const auto& line : plotting::plot_lines(plot_cell(index))) {
      const auto record = plotting::series_record(*line);
      templates::PlottedSeries s;
      s.key = templates::series_key(record ? record->column_orig : std::string(), line->label());
      s.kind = kind_of(plotting::series_type_of(*line));
      s.y2 = record && record->y_axis2;
      if (record) s.factors = factors_of(record->transform_values);
      list.push_back(std::move(s));
    }
    return list;
  }

  void set_series_y2(int index, std::size_t slot, bool y2) override {
    plotting::set_line_y_axis(widget(), line(index, slot), y2);
  }
  void set_series_factors(int index, std::size_t slot, const templates::Factors& f) override {
    // The new data is derived on a worker; the series shows it when it is ready.
    widget().transform_manager().apply_transform_values(
        line(index, slot), {f.x_mult, f.x_div, f.x_add, f.y_mult, f.y_div, f.y_add});
  }
  void set_series_kind(int index, std::size_t slot, SeriesKind kind) override {
    plotting::set_line_series_type(widget(), line(index, slot), type_of(kind));
  }
  void content_changed(int index) override { plotting::notify_content_changed(plot_cell(index)); }
  void wake() override {
    widget().force_downsample();
    gui::ui::wake();
  }

  void drop_sidebar_files(const std::shared_ptr<gui::Item>& dragged) override {
    const auto& services = plotting::drop_services();
    const auto rows = services.dragged_files ? services.dragged_files(dragged) : std::vector{dragged};
    plotting::handle_sidebar_files_drop(widget(), rows);
    if (services.clear_selection) services.clear_selection(false);
  }

  std::shared_ptr<commands::HistoryHost> history_host() const override { return widget_.lock(); }

 private:
  plotting::SubplotWidget& widget() const {
    auto widget = widget_.lock();
    if (!widget) throw commands::CommandError("The plot tab is closed");
    return *widget;
  }
  plotting::PlotWidget& plot_cell(int index) const {
    return *widget().plot_list().at(static_cast<std::size_t>(index));
  }
  plot::PlotSeries& line(int index, std::size_t slot) const {
    return *plotting::plot_lines(plot_cell(index)).at(slot);
  }

  std::weak_ptr<plotting::SubplotWidget> widget_;
};

// One template side per plot tab, by the tab's item id; entries of closed tabs are dropped
// whenever a tab is added.
std::map<std::uint64_t, std::pair<std::weak_ptr<gui::Item>, std::shared_ptr<SubplotTemplateTab>>>& tabs() {
  static std::map<std::uint64_t, std::pair<std::weak_ptr<gui::Item>, std::shared_ptr<SubplotTemplateTab>>> all;
  return all;
}

void add_template_control(plotting::SubplotWidget& subplot) {
  std::erase_if(tabs(), [](const auto& entry) { return entry.second.first.expired(); });
  auto tab = std::make_shared<SubplotTemplateTab>(subplot);
  tabs()[subplot.uid()] = {subplot.weak_from_this(), tab};
  templates::create_template_dropdown(subplot.toolbar(), tab);
}

int cell_index_of(const plotting::PlotWidget& cell) {
  const auto& cells = cell.subplot_widget().plot_list();
  const auto at = std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.get() == &cell; });
  return at == cells.end() ? -1 : static_cast<int>(at - cells.begin());
}

// The tab's template: the one applied, else the file the tab's template state names (a tab
// saved as a template keeps no applied record). Read quietly: no recent entry, no toast.
std::shared_ptr<templates::Template> resolve_template(const templates::TemplateTab& tab) {
  if (tab.current_template) return tab.current_template;
  const auto& path = tab.state.current_template_path;
  if (!path) return nullptr;
  try {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return std::make_shared<templates::Template>(
        templates::TemplateManager::dict_to_template(core::yaml_load(text.str()), true));
  } catch (const std::exception& e) {
    templates::template_logger().warning("Could not read the tab's template {}: {}", *path, e.what());
    return nullptr;
  }
}

std::optional<std::vector<plotting::DropPair>> template_drops(plotting::SubplotWidget& subplot,
                                                              const std::vector<std::shared_ptr<gui::Item>>& files) {
  auto tab = template_tab_of(subplot);
  if (!tab || !tab->state.current_template_name) return std::nullopt;
  std::vector<plotting::DropPair> drops;
  const auto tmpl = resolve_template(*tab);
  if (!tmpl) {
    templates::template_logger().warning("Template '{}' could not be found; nothing dropped",
                                         *tab->state.current_template_name);
    return drops;
  }
  const auto& series_rows = plotting::drop_services().series_rows;
  const auto& cells = subplot.plot_list();
  for (const auto& file : files) {
    const auto sources = plotting::series_sources(series_rows ? series_rows(*file) : std::vector<std::shared_ptr<gui::Item>>{});
    std::vector<std::string> columns;
    for (const auto& source : sources) columns.push_back(source.column_name);
    for (const auto& [index, column] : templates::template_column_targets(*tmpl, columns)) {
      if (index < 0 || index >= static_cast<int>(cells.size())) continue;
      for (const auto& source : sources)
        if (source.column_name == column) drops.push_back({source, cells[static_cast<std::size_t>(index)]});
    }
  }
  return drops;
}

plotting::SeriesChoice template_choice(plotting::PlotWidget& cell, const std::string& column) {
  auto tab = template_tab_of(cell.subplot_widget());
  const auto tmpl = tab ? resolve_template(*tab) : nullptr;
  const auto shape = templates::template_series_shape(tmpl.get(), cell_index_of(cell), column);
  const auto& f = shape.factors;
  return {type_of(shape.kind), shape.y2, {f.x_mult, f.x_div, f.x_add, f.y_mult, f.y_div, f.y_add}};
}

// The "+" menu's choice: a new tab in the book, loaded with the chosen template.
void new_plot_from_template(const std::function<std::shared_ptr<plotting::SubplotWidget>()>& on_add_plot,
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
  templates::set_template_file(*tab, std::filesystem::path(path).stem().string(), path);
}

}  // namespace

std::shared_ptr<templates::TemplateTab> template_tab_of(const plotting::SubplotWidget& subplot) {
  const auto found = tabs().find(subplot.uid());
  return found == tabs().end() ? nullptr : found->second.second;
}

void wire_templates(std::function<std::shared_ptr<platform::FileDialog>()> file_dialog) {
  plotting::subplot_services().on_created = add_template_control;
  plotting::subplot_services().template_modified = [](plotting::SubplotWidget& subplot) {
    templates::notify_plot_modified(template_tab_of(subplot).get());
  };
  plotting::series_services().template_choice = template_choice;
  plotting::template_file_drops() = template_drops;
  plotting::plot_book_services().add_plot_right_click = [](auto on_add_plot) {
    templates::show_new_plot_from_template_menu(
        [on_add_plot](const std::string& path) { new_plot_from_template(on_add_plot, path); });
  };
  auto& ui = templates::template_ui_services();
  ui.open_files = [file_dialog](const platform::OpenFilesRequest& request, platform::FilesChosen done) {
    file_dialog()->open_files(request, std::move(done));
  };
  ui.save_file = [file_dialog](const platform::SaveFileRequest& request, platform::FilesChosen done) {
    file_dialog()->save_file(request, std::move(done));
  };
}

}  // namespace trazzo::app
