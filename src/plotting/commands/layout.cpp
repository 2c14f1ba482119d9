#include "plotting/commands/layout.hpp"

#include <fmt/format.h>

#include "core/strings.hpp"
#include "plotting/bound_items.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::CommandError;

void check_count(const char* name, std::optional<int> count, int most) {
  if (!count) return;
  if (*count < 1) throw CommandError(fmt::format("{} must be >= 1, got {}", name, *count));
  if (*count > most)
    throw CommandError(fmt::format("{} must be <= {}, got {}", name, most, *count));
}

// Runs an edit or a read of the document; a record it no longer holds is a CommandError.
template <class Edit>
auto on_records(Edit&& edit) -> decltype(edit()) {
  try {
    return edit();
  } catch (const document::UnknownRecord& e) {
    throw CommandError(e.kind() == document::UnknownRecord::Kind::cell ? "The plot cell is gone"
                                                                       : "The plot tab is closed");
  }
}

}  // namespace

template <class T>
std::any SetValueCommand<T>::do_() {
  on_records([&] {
    prev_ = get();
    set(value_);
  });
  return value_;
}

template <class T>
void SetValueCommand<T>::undo() {
  if (prev_) on_records([&] { set(*prev_); });
}

template class SetValueCommand<std::string>;
template class SetValueCommand<bool>;
template class CellValueCommand<std::string>;
template class CellValueCommand<bool>;

std::string SetPlotTitleCommand::get() const { return document::title_of(record()); }
void SetPlotTitleCommand::set(const std::string& value) { model().set_title(cell_uid(), value); }

std::string SetAxisLabelCommand::get() const { return document::axis_label(record(), axis_); }
void SetAxisLabelCommand::set(const std::string& value) {
  model().set_axis_label(cell_uid(), axis_, value);
}

bool SetLegendVisibleCommand::get() const { return document::legend_visible(record()); }
void SetLegendVisibleCommand::set(const bool& value) {
  model().set_legend_visible(cell_uid(), value);
}

namespace {
std::string checked_name(const std::string& name) {
  std::string clean(core::trim(name));
  if (clean.empty()) throw CommandError("Plot name cannot be empty");
  return clean;
}
}  // namespace

RenamePlotCommand::RenamePlotCommand(document::Model& model, document::Id tab,
                                     const std::string& name)
    : SetValueCommand(model, checked_name(name)), tab_(tab) {}

std::string RenamePlotCommand::get() const { return model().tab(tab_).name; }
void RenamePlotCommand::set(const std::string& value) { model().rename_tab(tab_, value); }

SetGridCommand::SetGridCommand(document::Model& model, document::Id tab, std::optional<int> rows,
                               std::optional<int> cols)
    : model_(&model), tab_(tab), rows_(rows), cols_(cols) {
  if (!rows && !cols) throw CommandError("SetGridCommand needs rows and/or cols");
  check_count("rows", rows, document::max_grid_rows);
  check_count("cols", cols, document::max_grid_cols);
}

std::any SetGridCommand::do_() {
  complete_tab_record(tab_);
  on_records([&] {
    const document::Grid& grid = *model_->tab(tab_).grid;
    prev_ = std::pair(grid.rows, grid.cols);
  });
  apply(rows_, cols_);
  return {};
}

void SetGridCommand::undo() {
  if (prev_) apply(prev_->first, prev_->second);
}

void SetGridCommand::apply(std::optional<int> rows, std::optional<int> cols) {
  on_records([&] {
    const document::Grid& grid = *model_->tab(tab_).grid;
    model_->set_grid(tab_, rows.value_or(grid.rows), cols.value_or(grid.cols));
  });
}

}  // namespace trazzo::plotting
