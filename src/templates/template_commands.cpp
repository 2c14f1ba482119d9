#include "templates/template_commands.hpp"

#include <array>
#include <filesystem>

#include "core/app_context.hpp"
#include "core/utf8_path.hpp"
#include "document/model.hpp"
#include "plot/record_axes.hpp"
#include "templates/record_tab.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_binding.hpp"

namespace trazzo::templates {

namespace {

constexpr plot::AxisSlot cell_axes[] = {plot::AxisSlot::X1, plot::AxisSlot::Y1, plot::AxisSlot::Y2};

// An axis as the window shows it: its ends and whether the user can move them.
struct AxisView {
  double min = 0, max = 1;
  bool lock_min = false, lock_max = false;
};

struct SeriesValues {
  document::Id uid;
  document::SeriesType type;
  bool y2;
  document::TransformValues transforms;
  std::optional<std::string> colour;
};

struct CellValues {
  document::Id uid;
  std::string title;
  std::array<std::string, 3> labels;
  std::optional<std::array<AxisView, 3>> shown;  // where a window shows the cell
  std::vector<SeriesValues> series;
  // A series a template draws as scatter loses its bands, and the analysis module working on it
  // takes another series (TemplateRecordServices); undo gives them back.
  std::vector<document::Band> bands;
  document::Json module_settings;
};

plot::Plot* shown_cell(document::Id cell) {
  const auto& view = core::app().services<TemplateViewServices>();
  return view.shown_cell ? view.shown_cell(cell) : nullptr;
}

// Runs a read or an edit of the tab's records; a tab the document no longer holds is a
// CommandError.
template <class Edit>
void on_records(Edit&& edit) {
  try {
    edit();
  } catch (const document::UnknownRecord& e) {
    if (e.kind() != document::UnknownRecord::Kind::tab) throw;
    throw commands::CommandError("The plot tab is gone");
  }
}

}  // namespace

struct TabSnapshot {
  int rows = 1, cols = 1;
  std::vector<double> row_ratios, col_ratios;
  std::vector<CellValues> cells;
  std::optional<document::Json> block;
  bool path_from_file = true;
};

namespace {

TabSnapshot snapshot_of(const document::Model& model, document::Id tab) {
  const document::Tab& record = model.tab(tab);
  const document::Grid& grid = *record.grid;
  TabSnapshot snap{grid.rows,
                   grid.cols,
                   grid.row_ratios,
                   grid.col_ratios,
                   {},
                   record.template_block,
                   record.template_path_from_file};
  for (const document::Cell& cell : grid.plots) {
    CellValues values{cell.uid,   document::title_of(cell),       {}, std::nullopt, {},
                      cell.bands, document::module_settings(cell)};
    for (std::size_t a = 0; a < 3; ++a)
      values.labels[a] = document::axis_label(cell, plot::labelled_axis(cell_axes[a]));
    if (plot::Plot* plot = shown_cell(cell.uid)) {
      auto& axes = values.shown.emplace();
      for (std::size_t a = 0; a < 3; ++a) {
        const auto& axis = plot->axis(cell_axes[a]);
        axes[a] = {axis.min(), axis.max(), axis.lock_min, axis.lock_max};
      }
    }
    for (const document::Series& series : cell.series)
      values.series.push_back({series.uid, series.series_type, series.y_axis2,
                               series.transforms.value_or(document::TransformValues{}),
                               series.color});
    snap.cells.push_back(std::move(values));
  }
  return snap;
}

void restore_series(document::Model& model, const SeriesValues& was) {
  if (!model.holds_series(was.uid)) return;
  const document::Series& now = model.series(was.uid);
  if (was.y2 != now.y_axis2) model.set_series_y_axis(was.uid, was.y2);
  if (was.transforms != now.transforms.value_or(document::TransformValues{}))
    model.set_series_transform(was.uid, was.transforms);
  if (was.colour != now.color) model.set_series_color(was.uid, was.colour);
  if (was.type != now.series_type) model.set_series_type(was.uid, was.type);
}

// Gives the cell's analysis module back the settings the template changed (its series).
void restore_module(document::Model& model, const CellValues& was) {
  if (!was.module_settings.is_object()) return;
  const document::Json& now = document::module_settings(model.cell(was.uid));
  document::Json changed = document::Json::object();
  for (const auto& [key, value] : was.module_settings.items())
    if (const auto it = now.find(key); it == now.end() || *it != value) changed[key] = value;
  if (!changed.empty()) model.configure_module(was.uid, changed);
}

// Writes the kept values back, the grid first (a resize relabels the bottom row), and a cell's
// axes after its series and bands.
void restore(document::Model& model, document::Id tab, const TabSnapshot& snap) {
  const auto& view = core::app().services<TemplateViewServices>();
  const document::Grid& grid = *model.tab(tab).grid;
  if (grid.rows != snap.rows || grid.cols != snap.cols) model.set_grid(tab, snap.rows, snap.cols);
  if (!snap.row_ratios.empty() && (model.tab(tab).grid->row_ratios != snap.row_ratios ||
                                   model.tab(tab).grid->col_ratios != snap.col_ratios))
    model.set_grid_ratios(tab, snap.row_ratios, snap.col_ratios);
  for (const CellValues& cell : snap.cells) {
    if (!model.holds_cell(cell.uid)) continue;
    const document::Cell& now = model.cell(cell.uid);
    if (document::title_of(now) != cell.title) model.set_title(cell.uid, cell.title);
    for (std::size_t a = 0; a < 3; ++a)
      if (document::axis_label(now, plot::labelled_axis(cell_axes[a])) != cell.labels[a])
        model.set_axis_label(cell.uid, plot::labelled_axis(cell_axes[a]), cell.labels[a]);
    for (const SeriesValues& series : cell.series) restore_series(model, series);
    restore_module(model, cell);
    for (std::size_t at = 0; at < cell.bands.size(); ++at)
      if (!model.holds_band(cell.bands[at].uid)) model.add_band(cell.uid, cell.bands[at], at);
    // After the series: a series back on the second Y axis fits that axis.
    if (plot::Plot* plot = cell.shown ? shown_cell(cell.uid) : nullptr) {
      for (std::size_t a = 0; a < 3; ++a) {
        const AxisView& was = (*cell.shown)[a];
        auto& axis = plot->axis(cell_axes[a]);
        axis.set_range(was.min, was.max);
        axis.lock_min = was.lock_min;
        axis.lock_max = was.lock_max;
      }
    }
    if (view.content_changed) view.content_changed(cell.uid);
  }
  model.set_template(tab, snap.block, snap.path_from_file);
  if (view.redraw) view.redraw(tab);
}

}  // namespace

TemplateCommand::TemplateCommand(document::Model& model, document::Id tab)
    : model_(&model), tab_(tab) {}

TemplateCommand::~TemplateCommand() = default;

void TemplateCommand::change_records(const std::function<void(RecordTab&)>& change) {
  on_records([&] {
    if (!snapshot_) snapshot_ = std::make_unique<TabSnapshot>(snapshot_of(*model_, tab_));
    RecordTab target(*model_, tab_);
    try {
      change(target);
    } catch (...) {
      // A change that fails leaves the tab as it was.
      restore(*model_, tab_, *snapshot_);
      throw;
    }
  });
}

void TemplateCommand::undo() {
  if (snapshot_) on_records([&] { restore(*model_, tab_, *snapshot_); });
}

ApplyTemplateCommand::ApplyTemplateCommand(document::Model& model, document::Id tab,
                                           std::optional<std::string> template_path,
                                           std::shared_ptr<Template> tmpl)
    : TemplateCommand(model, tab), path_(std::move(template_path)), template_(std::move(tmpl)) {
  check_and_name();
}

void ApplyTemplateCommand::check_and_name() {
  if (!path_ && !template_)
    throw commands::CommandError("ApplyTemplateCommand needs a template or its path");
  // A path relative to the working folder is made whole now, once: the tab keeps the path of
  // the file that is read, which a reopened workspace finds in the templates folder.
  if (path_ && core::path_from_utf8(*path_).is_relative()) {
    std::error_code error;
    const auto whole = std::filesystem::absolute(core::path_from_utf8(*path_), error);
    if (!error) path_ = core::utf8_path(whole.lexically_normal());
  }
  const std::string shown = path_ ? core::path_from_utf8(*path_).stem().string() : template_->name;
  label_ = "Apply Template '" + shown + "'";
}

std::any ApplyTemplateCommand::do_() {
  change_records([this](RecordTab& target) { apply(target); });
  return {};
}

void ApplyTemplateCommand::apply(RecordTab& target) {
  if (path_) {
    // The file is read once: a redo applies what the first run read.
    if (!read_) read_ = read_template_file(*path_);
    apply_template_to_plot(target, read_);
    set_template_file(target, core::path_from_utf8(*path_).stem().string(), *path_);
  } else {
    apply_template_to_plot(target, template_);
    // The editor's template keeps the tab's file, named after it, and where that path came
    // from: applying writes no file.
    TemplateState state;
    state.current_template_path = target.state.current_template_path;
    state.path_from_workspace = target.state.path_from_workspace;
    if (state.current_template_path)
      state.current_template_name =
          core::path_from_utf8(*state.current_template_path).stem().string();
    write_template(target, template_, state);
  }
}

std::any ClearTemplateCommand::do_() {
  change_records([](RecordTab& target) {
    write_template(target, nullptr, {});
    for (int index = 0; index < target.cell_count(); ++index) {
      for (auto slot : cell_axes) {
        auto& axis = target.cell(index).axis(slot);
        axis.lock_min = axis.lock_max = false;
      }
    }
    target.wake();
  });
  return {};
}

}  // namespace trazzo::templates
