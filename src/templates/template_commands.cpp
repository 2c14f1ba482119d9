#include "templates/template_commands.hpp"

#include <filesystem>

#include "core/utf8_path.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_binding.hpp"

namespace trazzo::templates {

namespace {

struct AxisSnapshot {
  std::string label;
  double min = 0, max = 1;
  bool lock_min = false, lock_max = false;
};

constexpr plot::AxisSlot snapshot_axes[] = {plot::AxisSlot::X1, plot::AxisSlot::Y1,
                                            plot::AxisSlot::Y2};

struct CellSnapshot {
  std::string title;
  AxisSnapshot axes[3];
  std::vector<PlottedSeries> series;
};

}  // namespace

struct TabSnapshot {
  int rows = 1, cols = 1;
  std::vector<CellSnapshot> cells;
  std::shared_ptr<Template> current_template;
  TemplateState state;
};

namespace {

TabSnapshot snapshot_of(TemplateTab& tab) {
  TabSnapshot snap{tab.rows(), tab.cols(), {}, tab.current_template, tab.state};
  for (int index = 0; index < tab.cell_count(); ++index) {
    plot::Plot& cell = tab.cell(index);
    CellSnapshot c{cell.label(), {}, tab.series(index)};
    for (int a = 0; a < 3; ++a) {
      const auto& axis = cell.axis(snapshot_axes[a]);
      c.axes[a] = {axis.label, axis.min(), axis.max(), axis.lock_min, axis.lock_max};
    }
    snap.cells.push_back(std::move(c));
  }
  return snap;
}

void restore(TemplateTab& tab, const TabSnapshot& snap) {
  if (snap.rows != tab.rows()) tab.change_subplot_count(snap.rows, std::nullopt);
  if (snap.cols != tab.cols()) tab.change_subplot_count(std::nullopt, snap.cols);
  for (int index = 0; index < tab.cell_count() && index < static_cast<int>(snap.cells.size());
       ++index) {
    const CellSnapshot& c = snap.cells[static_cast<std::size_t>(index)];
    plot::Plot& cell = tab.cell(index);
    tab.set_cell_title(index, c.title);
    for (int a = 0; a < 3; ++a) {
      tab.set_cell_axis_label(index, snapshot_axes[a], c.axes[a].label);
      auto& axis = cell.axis(snapshot_axes[a]);
      axis.set_range(c.axes[a].min, c.axes[a].max);
      axis.lock_min = c.axes[a].lock_min;
      axis.lock_max = c.axes[a].lock_max;
    }
    const auto now = tab.series(index);
    for (std::size_t slot = 0; slot < now.size() && slot < c.series.size(); ++slot) {
      const PlottedSeries& was = c.series[slot];
      if (was.y2 != now[slot].y2) tab.set_series_y2(index, slot, was.y2);
      if (was.factors != now[slot].factors) tab.set_series_factors(index, slot, was.factors);
      if (was.kind != now[slot].kind) tab.set_series_kind(index, slot, was.kind);
    }
    tab.content_changed(index);
  }
  write_template(tab, snap.current_template, snap.state);
  tab.wake();
}

}  // namespace

TemplateCommand::TemplateCommand(std::shared_ptr<TemplateTab> tab) : tab_(tab) {
  if (tab) subplot = tab->history_host();
}

TemplateCommand::~TemplateCommand() = default;

TemplateTab& TemplateCommand::tab() const {
  auto tab = tab_.lock();
  if (!tab) throw commands::CommandError("The plot tab is gone");
  return *tab;
}

void TemplateCommand::take_snapshot_once() {
  if (!snapshot_) snapshot_ = std::make_unique<TabSnapshot>(snapshot_of(tab()));
}

void TemplateCommand::undo() {
  if (snapshot_) restore(tab(), *snapshot_);
}

ApplyTemplateCommand::ApplyTemplateCommand(std::shared_ptr<TemplateTab> tab,
                                           std::optional<std::string> template_path,
                                           std::shared_ptr<Template> tmpl)
    : TemplateCommand(std::move(tab)), path_(std::move(template_path)), template_(std::move(tmpl)) {
  if (!path_ && !template_)
    throw commands::CommandError("ApplyTemplateCommand needs a template or its path");
  const std::string shown = path_ ? core::path_from_utf8(*path_).stem().string() : template_->name;
  label_ = "Apply Template '" + shown + "'";
}

std::any ApplyTemplateCommand::do_() {
  TemplateTab& target = tab();
  take_snapshot_once();
  try {
    apply(target);
  } catch (...) {
    // A failed apply leaves the tab as it was.
    undo();
    throw;
  }
  return {};
}

void ApplyTemplateCommand::apply(TemplateTab& target) {
  if (path_) {
    load_template_from_file(target, *path_);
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
  TemplateTab& target = tab();
  take_snapshot_once();
  write_template(target, nullptr, {});
  for (int index = 0; index < target.cell_count(); ++index) {
    for (auto slot : snapshot_axes) {
      auto& axis = target.cell(index).axis(slot);
      axis.lock_min = axis.lock_max = false;
    }
  }
  target.wake();
  return {};
}

}  // namespace trazzo::templates
