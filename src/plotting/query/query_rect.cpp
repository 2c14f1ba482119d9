#include "plotting/query/query_rect.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_stats.hpp"

namespace trazzo::plotting {

namespace {

void delete_quietly(const std::shared_ptr<gui::Item>& item) {
  if (item) item->remove();
}

// Clears the cell's results reference when it is `annotation`.
void forget_cell_annotation(plot::Plot* plot,
                            const std::shared_ptr<plot::PlotAnnotation>& annotation) {
  auto* cell = PlotCell::of(plot);
  if (cell && annotation && cell->query_annotation.lock() == annotation)
    cell->query_annotation.reset();
}

// On the left button; the inside grab area is the whole rectangle. A release counts only at
// the end of a drag. The wheel and a double-click zoom and fit the cell inside it too.
constexpr RectGesture::Kind query_kind{
    "query_rect", "query_", gui::MouseButton::left, 8.0, 0.0, 1.0, false, true};

}  // namespace

QueryRect::QueryRect(const DataRect& rect, std::optional<plot::Rgba> color,
                     std::optional<plot::Rgba> fill)
    : RectGestureOf(query_kind, rect, color.value_or(get_query_accent_color()),
                    fill.value_or(get_query_fill_color())) {
  // A refresh asked for waits for a frame in which the rectangle is drawn.
  grab_area(center).hooks.render.add([this](gui::Item& target) {
    if (target.parent() != this || !pending_refresh) return;
    pending_refresh = false;
    refresh_query();
  });
}

// ---- dragging ----

void QueryRect::dragging(gui::Item& area, plot::Point deltas) {
  if (!area.state().active) return;
  std::shared_ptr<plot::PlotAnnotation> stale;
  if (drag_to(area, deltas)) {
    release_processed_ = false;
    stale = annotation_text_.lock();
    annotation_text_.reset();
  }
  const DataRect now = rect();
  auto previous_readout = drag_annotation_.lock();
  drag_annotation_.reset();

  try {
    plot::Plot* plot = plot_above(*this);
    delete_quietly(stale);
    forget_cell_annotation(plot, stale);
    delete_quietly(previous_readout);
    if (plot) {
      auto readout = std::make_shared<plot::PlotAnnotation>(
          fmt::format("Querying: (x1={:.2f}, y1={:.2f}), (x2={:.2f}, y2={:.2f})##Query Area",
                      now.x1, now.y1, now.x2, now.y2));
      readout->set_x(now.x2);
      readout->set_y(now.y2);
      readout->set_offset({10, 10});
      readout->set_bg(get_query_tooltip_bg());
      readout->set_clamp(true);
      plot->attach(readout);
      drag_annotation_ = readout;
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating drag annotation: ") + e.what());
  }
  notify(on_dragging);
}

void QueryRect::dragged(gui::Item& area) {
  if (!was_dragging() || !end_drag(area)) return;
  const DataRect prev = drag_start_rect();
  const DataRect now = rect();
  notify(on_dragged);
  core::debug_logger().debug("handler dragged");
  release();
  commit_drag_for_undo(prev, now);
}

void QueryRect::commit_drag_for_undo(const DataRect& prev, const DataRect& now) {
  if (prev == now) return;
  try {
    auto* cell = PlotCell::of(plot_above(*this));
    if (!cell) return;
    const auto tab = cell->tab_record_uid();
    auto cell_ptr = std::static_pointer_cast<PlotCell>(cell->shared_from_this());
    if (prev.w() == 0.0 || prev.h() == 0.0) {
      auto self = std::static_pointer_cast<QueryRect>(shared_from_this());
      commands::bus().dispatch(std::make_shared<AddQueryRectCommand>(tab, cell_ptr, now, self));
    } else {
      commands::bus().dispatch(std::make_shared<MoveQueryRectCommand>(tab, cell_ptr, now, prev));
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error recording query rect gesture for undo: ") +
                               e.what());
  }
}

// ---- release processing ----

void QueryRect::released(gui::Item&) { release(); }

void QueryRect::refresh_query() {
  last_queried_rect_.reset();
  release_processed_ = false;
  core::debug_logger().debug("refresh query");
  release();
}

void QueryRect::release() {
  auto& log = core::debug_logger();
  if (release_processed_) {
    log.debug("Release already processed, skipping");
    return;
  }
  log.debug("handler release");
  release_processed_ = true;
  auto old_drag_readout = drag_annotation_.lock();
  drag_annotation_.reset();
  std::shared_ptr<plot::PlotAnnotation> old_annotation;
  bool query_wanted = false;
  const DataRect r = rect();
  const plot::Point anchor{r.x2, r.y2};
  if (r.w() == 0.0 && r.h() == 0.0) {
    // Clicked but never grown: hidden in place, not queried.
    old_annotation = annotation_text_.lock();
    annotation_text_.reset();
    set_show(false);
  } else {
    const bool zero_size = r.w() == 0.0 || r.h() == 0.0;
    log.debug("Current rect: {}", describe(r));
    log.debug("Last queried rect: {}", last_queried_rect_ ? describe(*last_queried_rect_) : "None");
    log.debug("Is zero size: {}", zero_size ? "True" : "False");
    if (last_queried_rect_ == r && !zero_size && !is_new_rectangle_) {
      log.debug("Rectangle unchanged and not zero size and not new, skipping query");
    } else {
      log.debug("Rectangle changed from {} to {} or is zero size or is new rectangle",
                last_queried_rect_ ? describe(*last_queried_rect_) : "None", describe(r));
      last_queried_rect_ = r;
      is_new_rectangle_ = false;
      old_annotation = annotation_text_.lock();
      annotation_text_.reset();
      query_wanted = true;
    }
  }
  delete_quietly(old_drag_readout);
  plot::Plot* plot = plot_above(*this);
  if (old_annotation) {
    delete_quietly(old_annotation);
    forget_cell_annotation(plot, old_annotation);
  }
  if (query_wanted) {
    const QueryResults results = query_plot_of(plot);
    if (results.empty()) {
      log.debug("No query results to display");
    } else {
      std::string text;
      try {
        log.debug("Formatting results for {} series...", results.size());
        const auto decimals = core::preferences().get("query_decimal_places", 3).get<int>();
        text = format_query_results(results, std::max(decimals, 0), analysis::query_settings());
        log.debug("Final text length: {}", text.size());
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Error formatting query results: ") + e.what());
        text = "Error formatting query results";
      }
      if (plot) {
        show_results(*plot, text, anchor);
      } else {
        log.debug("Could not find plot element, cannot create annotation");
      }
    }
  }
  notify(on_query);
}

QueryResults QueryRect::query_plot_of(const plot::Plot* plot) const {
  if (!plot) return {};
  const DataRect r = rect();
  return query_plot(*plot, std::min(r.x1, r.x2), std::max(r.x1, r.x2), std::min(r.y1, r.y2),
                    std::max(r.y1, r.y2));
}

void QueryRect::show_results(plot::Plot& plot, const std::string& text, plot::Point anchor) {
  try {
    auto* cell = PlotCell::of(&plot);
    // The cell shows one results annotation, whichever rectangle made the last one.
    if (cell) delete_item(cell->query_annotation);
    auto annotation = std::make_shared<plot::PlotAnnotation>(text + "##Query Results");
    annotation->set_x(anchor.x);
    annotation->set_y(anchor.y);
    annotation->set_offset({10, 10});
    annotation->set_bg(get_query_tooltip_bg());
    annotation->set_clamp(true);
    plot.attach(annotation);
    if (cell) cell->query_annotation = annotation;
    annotation_text_ = annotation;
    core::debug_logger().debug("PlotAnnotation created successfully");
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating annotation: ") + e.what());
  }
}

void request_query_refresh(plot::Plot& cell) {
  for (const auto& child : cell.children()) {
    if (auto rect = std::dynamic_pointer_cast<QueryRect>(child)) rect->pending_refresh = true;
    if (!std::dynamic_pointer_cast<plot::DrawInPlot>(child)) continue;
    for (const auto& inner : child->children())
      if (auto rect = std::dynamic_pointer_cast<QueryRect>(inner)) rect->pending_refresh = true;
  }
}

void request_query_refresh(const std::vector<std::shared_ptr<PlotCell>>& cells) {
  for (const auto& cell : cells) request_query_refresh(*cell);
}

}  // namespace trazzo::plotting
