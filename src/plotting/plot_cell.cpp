#include "plotting/plot_cell.hpp"

#include <algorithm>
#include <any>

#include "document/model.hpp"
#include "plotting/bound_items.hpp"

namespace trazzo::plotting {
namespace {

// What a cell's own item carries, so that code holding the plot, or an item's parent, finds
// the cell.
struct CellMark {
  PlotCell* cell;
};

}  // namespace

PlotCell* PlotCell::of(gui::Item* item) {
  const auto* mark = item ? std::any_cast<CellMark>(&item->user_data) : nullptr;
  return mark ? mark->cell : nullptr;
}

const PlotCell* PlotCell::of(const gui::Item* item) {
  const auto* mark = item ? std::any_cast<CellMark>(&item->user_data) : nullptr;
  return mark ? mark->cell : nullptr;
}

PlotCell::PlotCell(CellGrid& owner, document::Id record)
    : owner_(&owner),
      module_host_(module_host_maker()(*this)),
      uid_(binding().adopt(*this, record)) {
  user_data = CellMark{this};
  legend_chosen = [this](const plot::LegendConfig& options) { set_legend_options(options); };
}

PlotCell::~PlotCell() {
  user_data.reset();  // what the plot's own teardown reaches is no cell any more
  binding().unbind(uid_);
}

document::Id PlotCell::tab_record_uid() const { return owner_->record_uid(); }

bool PlotCell::in_bottom_row() const {
  const int rows = owner_->rows();
  if (rows <= 0) return false;
  const auto& cells = owner_->plot_list();
  const auto it =
      std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.get() == this; });
  if (it == cells.end()) return false;
  return static_cast<int>(it - cells.begin()) % rows == rows - 1;
}

void PlotCell::set_title(std::string title) { live_document().set_title(uid_, std::move(title)); }

void PlotCell::set_legend_visible(bool visible) {
  live_document().set_legend_visible(uid_, visible);
}

void PlotCell::set_legend_options(const plot::LegendConfig& options) {
  live_document().set_legend_options(
      uid_, {options.location, options.horizontal, options.outside, options.sorted});
}

void PlotCell::set_axis_label(document::Axis axis, std::string text) {
  live_document().set_axis_label(uid_, axis, std::move(text));
}

void PlotCell::set_time_axis(bool time) {
  axis(plot::AxisSlot::X1).scale = time ? plot::AxisScale::Time : plot::AxisScale::Linear;
  plot_state().use_iso8601 = time;
}

void PlotCell::fit_x() {
  std::vector<plot::PlotItem> items;
  for (const auto& child : children())
    if (auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child))
      items.push_back(series->description(items.size()));
  const auto extents = plot::fit_extents(items, plot_state());
  fit_axis(plot::AxisSlot::X1, extents[static_cast<std::size_t>(plot::AxisSlot::X1)]);
}

// Never destroyed, as the binders: cells that outlive the program's statics still unbind.
std::function<void(PlotCell&)>& PlotCell::before_drawing() {
  static auto& hook = *new std::function<void(PlotCell&)>;
  return hook;
}

CellBinding& PlotCell::binding() {
  static auto& hooks = *new CellBinding;
  return hooks;
}

std::function<OwnedModuleHost(PlotCell&)>& PlotCell::module_host_maker() {
  static auto& hook = *new std::function<OwnedModuleHost(PlotCell&)>;
  return hook;
}

void PlotCell::draw_content() {
  if (const auto& hook = before_drawing()) hook(*this);
  plot::Plot::draw_content();
}

std::vector<std::shared_ptr<plot::PlotSeries>> PlotCell::series_items() const {
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& child : children()) {
    auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (!series) continue;
    const auto kind = series->kind();
    if (kind == plot::ItemKind::Line || kind == plot::ItemKind::Scatter ||
        kind == plot::ItemKind::Stairs) {
      out.push_back(std::move(series));
    }
  }
  return out;
}

}  // namespace trazzo::plotting
