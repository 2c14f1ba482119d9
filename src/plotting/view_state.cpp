#include "plotting/view_state.hpp"

#include <any>
#include <vector>

#include "core/logging.hpp"
#include "document/model.hpp"
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

document::AxisLimits shown_limits(const PlotCell& cell) {
  const auto& state = cell.plot_state();
  const auto& x = state.axis(plot::AxisSlot::X1);
  const auto& y1 = state.axis(plot::AxisSlot::Y1);
  const auto& y2 = state.axis(plot::AxisSlot::Y2);
  document::AxisLimits limits{x.min(), x.max(), y1.min(), y1.max(), std::nullopt};
  if (y2.enabled) limits.y2 = std::pair{y2.min(), y2.max()};
  return limits;
}

}  // namespace

void store_view_state(const PlotCell& cell, float dpi) {
  document::Model::CellView view{shown_limits(cell), std::nullopt, std::nullopt};
  if (const document::Cell& held = live_document().cell(cell.record_uid());
      held.written_before && !held.axis_limits && view.axis_limits == new_cell_limits())
    view.axis_limits.reset();
  try {
    auto places = serialize_overlay_places(cell, dpi);
    view.results_table = std::move(places.stats);
    view.spectrum = std::move(places.fft);
  } catch (const std::exception& e) {
    log().warning("Failed to save overlay positions: {}", e.what());
  }
  live_document().store_cell_view(cell.record_uid(), std::move(view));
}

void store_view_state(const PlotTab& tab, float dpi) {
  for (const auto& cell : tab.plot_list()) store_view_state(*cell, dpi);
}

void store_book_color(const gui::Tab& book) {
  std::vector<double> color;
  if (const auto* data = std::any_cast<BookTabData>(&book.user_data)) {
    const ImVec4 c = data->book_color;
    color = {c.x, c.y, c.z, c.w};
  }
  live_document().store_book_color(book_uid(book), std::move(color));
}

}  // namespace trazzo::plotting
