#include "plotting/query/query_commands.hpp"

#include "plot/draw_in_plot.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/raster/line_raster.hpp"

namespace trazzo::plotting {

std::shared_ptr<QueryRect> query_rect_of(const PlotCell& cell) {
  auto container = cell.current_query_rect.lock();
  if (!container) return nullptr;
  for (const auto& child : container->children()) {
    if (auto rect = std::dynamic_pointer_cast<QueryRect>(child); rect && rect->show()) return rect;
  }
  return nullptr;
}

std::optional<DataRect> query_rect_bounds(const PlotCell& cell) {
  if (auto rect = query_rect_of(cell)) return rect->rect();
  return std::nullopt;
}

std::optional<DataRect> remove_query_rect(PlotCell& cell) {
  const auto bounds = query_rect_bounds(cell);
  delete_item(cell.current_query_rect);
  delete_item(cell.query_annotation);
  return bounds;
}

std::shared_ptr<QueryRect> create_query_rect(PlotCell& cell, const DataRect& coords) {
  auto container = std::make_shared<plot::DrawInPlot>("##query_window");
  cell.attach(container);
  auto rect = std::make_shared<QueryRect>(coords);
  container->attach(rect);
  cell.current_query_rect = container;
  // The window is drawn over the cell: a frozen image of the cell gives way to the live plot.
  raster::LineRaster::instance().invalidate(cell);
  rect->refresh_query();
  return rect;
}

QueryRectCommand::QueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell)
    : cell_(cell) {
  history_tab = tab;
}

PlotCell& QueryRectCommand::cell() const {
  auto cell = cell_.lock();
  if (!cell) throw commands::CommandError("The plot of this query window is gone");
  return *cell;
}

AddQueryRectCommand::AddQueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell,
                                         const DataRect& coords,
                                         const std::shared_ptr<QueryRect>& adopt,
                                         std::optional<DataRect> replaced)
    : QueryRectCommand(tab, cell),
      coords_(coords),
      adopt_(adopt),
      adopting_(adopt != nullptr),
      prev_(replaced),
      prev_known_(adopt != nullptr) {
  if (coords.x1 == coords.x2 || coords.y1 == coords.y2)
    throw commands::CommandError("Query window must span a non-zero area");
}

std::any AddQueryRectCommand::do_() {
  PlotCell& target = cell();
  if (adopting_) {
    adopting_ = false;
    auto adopted = adopt_.lock();
    adopt_.reset();
    if (adopted) return adopted;
  }
  const auto removed = remove_query_rect(target);
  if (!prev_known_) {
    prev_ = removed;
    prev_known_ = true;
  }
  return create_query_rect(target, coords_);
}

void AddQueryRectCommand::undo() {
  PlotCell& target = cell();
  remove_query_rect(target);
  if (prev_) create_query_rect(target, *prev_);
}

MoveQueryRectCommand::MoveQueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell,
                                           const DataRect& rect, const DataRect& prev)
    : QueryRectCommand(tab, cell), rect_(rect), prev_(prev) {}

void MoveQueryRectCommand::apply(const DataRect& coords) {
  PlotCell& target = cell();
  auto rect = query_rect_of(target);
  if (!rect) {
    remove_query_rect(target);
    create_query_rect(target, coords);
    return;
  }
  if (rect->rect() == coords) return;
  rect->set_rect(coords);
  rect->refresh_query();
}

std::any MoveQueryRectCommand::do_() {
  apply(rect_);
  return {};
}

void MoveQueryRectCommand::undo() { apply(prev_); }

RemoveQueryRectCommand::RemoveQueryRectCommand(document::Id tab,
                                               const std::shared_ptr<PlotCell>& cell,
                                               std::optional<DataRect> adopt)
    : QueryRectCommand(tab, cell), prev_(adopt), adopted_(adopt.has_value()) {}

std::any RemoveQueryRectCommand::do_() {
  if (adopted_) {
    adopted_ = false;
    return {};
  }
  prev_ = remove_query_rect(cell());
  if (!prev_) throw commands::CommandError("This plot has no query window to remove");
  return {};
}

void RemoveQueryRectCommand::undo() {
  if (prev_) create_query_rect(cell(), *prev_);
}

}  // namespace trazzo::plotting
