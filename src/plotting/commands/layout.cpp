#include "plotting/commands/layout.hpp"

#include <fmt/format.h>

#include "core/strings.hpp"

namespace trazzo::plotting {
namespace {

using trazzo::commands::CommandError;

void check_count(const char* name, std::optional<int> count, int most) {
  if (!count) return;
  if (*count < 1) throw CommandError(fmt::format("{} must be >= 1, got {}", name, *count));
  if (*count > most)
    throw CommandError(fmt::format("{} must be <= {}, got {}", name, most, *count));
}

}  // namespace

void notify_modified(PlotTab& subplot) { subplot.mark_template_modified(); }

template <class T>
PlotTab& SetValueCommand<T>::tab() const {
  auto host = std::dynamic_pointer_cast<PlotTab>(this->subplot.lock());
  if (!host) throw CommandError("The plot tab is closed");
  return *host;
}

template <class T>
PlotCell& CellValueCommand<T>::cell() const {
  auto cell = cell_.lock();
  if (!cell) throw CommandError("The plot cell is gone");
  return *cell;
}

template class SetValueCommand<std::string>;
template class SetValueCommand<bool>;
template class CellValueCommand<std::string>;
template class CellValueCommand<bool>;

std::string SetPlotTitleCommand::get() const { return cell().title(); }
void SetPlotTitleCommand::set(const std::string& value) {
  cell().set_title(value);
  notify_modified(tab());
}

std::string SetXLabelCommand::get() const { return cell().axis(plot::AxisSlot::X1).label; }
void SetXLabelCommand::set(const std::string& value) {
  cell().axis(plot::AxisSlot::X1).label = value;
  notify_modified(tab());
}

std::string SetYLabelCommand::get() const { return cell().axis(axis_).label; }
void SetYLabelCommand::set(const std::string& value) {
  cell().axis(axis_).label = value;
  notify_modified(tab());
}

bool SetLegendVisibleCommand::get() const { return cell().legend_visible(); }
void SetLegendVisibleCommand::set(const bool& value) { cell().set_legend_visible(value); }

namespace {
std::string checked_name(const std::string& name) {
  std::string clean(core::trim(name));
  if (clean.empty()) throw CommandError("Plot name cannot be empty");
  return clean;
}
}  // namespace

RenamePlotCommand::RenamePlotCommand(const std::shared_ptr<PlotTab>& tab, const std::string& name)
    : SetValueCommand(tab, checked_name(name)) {}

std::string RenamePlotCommand::get() const {
  auto item = tab().tab();
  if (!item) throw CommandError("The plot tab is closed");
  return item->label();
}

void RenamePlotCommand::set(const std::string& value) {
  auto item = tab().tab();
  if (!item) throw CommandError("The plot tab is closed");
  item->set_label(value);
}

SetGridCommand::SetGridCommand(const std::shared_ptr<PlotTab>& tab, std::optional<int> rows,
                               std::optional<int> cols)
    : rows_(rows), cols_(cols) {
  if (!rows && !cols) throw CommandError("SetGridCommand needs rows and/or cols");
  check_count("rows", rows, plot::kMaxSubplotRows);
  check_count("cols", cols, plot::kMaxSubplotCols);
  subplot = tab;
}

std::any SetGridCommand::do_() {
  auto host = std::dynamic_pointer_cast<PlotTab>(subplot.lock());
  if (!host) throw CommandError("The plot tab is closed");
  prev_ = std::pair(host->rows(), host->cols());
  apply(rows_, cols_);
  return {};
}

void SetGridCommand::undo() {
  if (prev_) apply(prev_->first, prev_->second);
}

void SetGridCommand::apply(std::optional<int> rows, std::optional<int> cols) {
  auto host = std::dynamic_pointer_cast<PlotTab>(subplot.lock());
  if (!host) throw CommandError("The plot tab is closed");
  host->change_subplot_count(rows, cols);
}

}  // namespace trazzo::plotting
