#include "plotting/annotations/text_annotation.hpp"

#include <exception>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "core/strings.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/annotations/analysis_line.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/annotations/markup_steps.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("ANNOTATION");
  return log;
}

constexpr double menu_width = 600;

}  // namespace

DragPoint::DragPoint(plot::Plot* plot, double x, double y, std::string text,
                     std::optional<plot::Rgba> color, double radius)
    : DrawingList("dpoint"), text_(std::move(text)) {
  if (plot) plot_ = std::static_pointer_cast<plot::Plot>(plot->shared_from_this());
  strip_ = add<plot::DrawInvisibleButton>("##grab");
  strip_->buttons = {gui::MouseButton::left, gui::MouseButton::right};
  strip_->hooks.hover_begin.add([](gui::Item& target) { handler_hover(target); });
  strip_->drag_data.add([](gui::Item& target, gui::MouseButton button, plot::Point deltas) {
    if (button == gui::MouseButton::left) handler_dragging(target, deltas);
  });
  strip_->drag_end_data.add([](gui::Item& target, gui::MouseButton button, plot::Point deltas) {
    if (button == gui::MouseButton::left) handler_dragged(target, deltas);
  });
  strip_->hooks.click.add([](gui::Item& target, gui::MouseButton button) {
    if (auto* point = point_of(target); point && button == gui::MouseButton::right)
      point->show_context_menu();
  });
  circle_ = add<plot::DrawCircle>("##circle");
  circle_->color = {0, 0, 0, 0};
  if (!color) {
    long others = 0;
    if (plot) others = static_cast<long>(markup_items<DragPoint>(*plot).size());
    color = cycle_entry(accent_colors(), others);
  }
  circle_->fill = *color;
  set_radius(radius);
  place({x, y});
  if (plot) {
    label_ = plot->add<plot::PlotAnnotation>(text_);
    label_->set_x(x);
    label_->set_y(y);
    label_->set_bg(*color);
    label_->set_offset({10, -10});
  }
}

void DragPoint::set_text(std::string text) {
  text_ = std::move(text);
  if (label_) label_->set_label(text_);
}

void DragPoint::place(Position at) {
  strip_->p1 = strip_->p2 = {at.first, at.second};
  circle_->center = {at.first, at.second};
}

void DragPoint::move_label() {
  if (!label_) return;
  label_->set_x(x());
  label_->set_y(y());
}

void DragPoint::set_radius(double value) {
  radius_ = value;
  strip_->min_side = value * 4.0;
  circle_->radius = -value;
}

void DragPoint::set_clamp_inside(bool value) {
  if (clamp_inside_ == value) return;
  clamp_inside_ = value;
  const auto& element = clamping_element(*this);
  clamp_x_ = element.x_axis;
  clamp_y_ = element.y_axis;
}

void DragPoint::draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) {
  if (clamp_inside_) {
    const auto& ax = frame.plot.plot_state().axis(clamp_x_);
    const auto& ay = frame.plot.plot_state().axis(clamp_y_);
    if (x() < ax.min()) set_x(ax.min());
    if (x() > ax.max()) set_x(ax.max());
    if (y() < ay.min()) set_y(ay.min());
    if (y() > ay.max()) set_y(ay.max());
  }
  if (strip_->state().hovered || strip_->state().active)
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  DrawingList::draw_in_space(space, frame);
}

void DragPoint::set_color(plot::Rgba value) {
  circle_->fill = value;
  if (label_) label_->set_bg(value);
}

void DragPoint::refresh_theme_color(long index) { set_color(cycle_entry(accent_colors(), index)); }

std::vector<gui::ContextMenuItem> DragPoint::context_menu_items() {
  const std::weak_ptr<DragPoint> weak = std::static_pointer_cast<DragPoint>(shared_from_this());
  gui::ContextMenuItem rename;
  rename.kind = gui::ContextMenuItem::Kind::rename;
  rename.label = "Edit Annotation Text";
  rename.rename_value = text_;
  rename.rename_callback = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->edit_text(text);
  };
  return {rename, gui::ContextMenuItem::entry("Delete", [weak] {
            if (auto self = weak.lock()) self->delete_point();
          })};
}

void DragPoint::show_context_menu() { gui::show_context_menu(context_menu_items(), menu_width); }

void DragPoint::edit_text(const std::string& new_text) {
  const std::string text(core::trim(new_text));
  if (text.empty()) return;
  // A label no record shows (a plot outside the document) takes the text itself.
  auto command = markup_step(&MarkupStepServices::edit_text, *this, new_text);
  if (!command) {
    set_text(text);
    return;
  }
  commands::bus().dispatch(command);
}

void DragPoint::commit_drag_for_undo(Position prev) {
  const Position now = position();
  if (prev == now) return;
  try {
    if (auto command =
            markup_step(&MarkupStepServices::move_text, *this, now.first, now.second, prev))
      commands::bus().dispatch(command);
  } catch (const std::exception& e) {
    logger().error(std::string("Error recording annotation drag for undo: ") + e.what());
  }
}

void DragPoint::set_position(double x, double y) {
  place({x, y});
  move_label();
  if (const auto plot = plot_.lock()) thaw(*plot);
}

void DragPoint::delete_point() {
  if (!remove_markup_record(*this)) remove_from_cell();
}

void DragPoint::remove_from_cell() {
  const auto keep = shared_from_this();  // the container may hold the last reference
  try {
    if (label_) label_->remove();
    gui::Item* container = parent();
    remove();
    if (container && container->children().empty() && dynamic_cast<plot::DrawInPlot*>(container))
      container->remove();
    if (const auto plot = plot_.lock()) thaw(*plot);
  } catch (const std::exception& e) {
    logger().error(std::string("Error deleting point: ") + e.what());
  }
}

DragPoint* DragPoint::point_of(gui::Item& target) {
  return dynamic_cast<DragPoint*>(target.parent());
}

void DragPoint::handler_hover(gui::Item& target) {
  auto* point = point_of(target);
  if (!point) return;
  if (const auto callback = point->on_hover_) callback(*point, std::nullopt);
}

void DragPoint::handler_dragging(gui::Item& target, plot::Point drag_deltas) {
  auto* point = point_of(target);
  if (!point) return;
  if (!point->was_dragging_) {
    point->backup_ = point->position();
    point->was_dragging_ = true;
  }
  point->place({point->backup_.first + drag_deltas.x, point->backup_.second + drag_deltas.y});
  point->move_label();
  const auto callback = point->on_dragging_;
  gui::ui::wake();
  if (callback) callback(*point, point->position());
}

void DragPoint::handler_dragged(gui::Item& target, plot::Point drag_deltas) {
  auto* point = point_of(target);
  if (!point) return;
  const auto keep = point->shared_from_this();
  const bool was_dragging = point->was_dragging_;
  point->was_dragging_ = false;
  point->place({point->backup_.first + drag_deltas.x, point->backup_.second + drag_deltas.y});
  point->move_label();
  const auto callback = point->on_dragged_;
  const Position prev = point->backup_;
  gui::ui::wake();
  if (callback) callback(*point, point->position());
  if (was_dragging) point->commit_drag_for_undo(prev);
}

namespace {

// The theme colours of a cell's records: lines and points by their place among the cell's
// records of their kind. A record already in its colour is left as it is.
void recolour_records(document::Id cell) {
  auto& model = live_document();
  std::vector<std::pair<document::Id, document::Json>> recoloured;
  long vertical = 0, horizontal = 0, points = 0;
  for (const document::Markup& record : model.cell(cell).markup) {
    std::optional<plot::Rgba> color;
    if (record.kind == vline_kind) color = cycle_entry(vline_colors(), vertical++);
    if (record.kind == hline_kind) color = cycle_entry(hline_colors(), horizontal++);
    if (record.kind == text_point_kind) color = cycle_entry(accent_colors(), points++);
    if (!color || !record.fields.is_object() || stored_color(record.fields) == color) continue;
    auto components = document::Json::array({color->r, color->g, color->b});
    if (record.kind == text_point_kind) components.push_back(color->a);
    recoloured.emplace_back(record.uid, with_field(record.fields, "color", components));
  }
  for (auto& [uid, fields] : recoloured) model.set_markup_fields(uid, std::move(fields));
}

}  // namespace

void refresh_plot_markup(plot::Plot& cell) {
  if (const auto uid = markup_record_cell(cell)) {
    recolour_records(uid);
    for (const auto& line : markup_items<LinkedVLine>(cell)) line->refresh_theme_color();
    for (const auto& line : markup_items<AnalysisWindowLine>(cell)) line->refresh_theme_color();
    return;
  }
  long vertical = 0, horizontal = 0, points = 0;
  for (const auto& line : markup_items<LineAnnotation>(cell))
    line->refresh_theme_color(line->vertical() ? vertical++ : horizontal++);
  for (const auto& point : markup_items<DragPoint>(cell)) point->refresh_theme_color(points++);
  for (const auto& line : markup_items<LinkedVLine>(cell)) line->refresh_theme_color();
  for (const auto& line : markup_items<AnalysisWindowLine>(cell)) line->refresh_theme_color();
}

void add_annotation(plot::Plot& plot, DragPoint::Position at, const std::string& text,
                    std::optional<plot::Rgba> color) {
  core::debug_logger().debug("adding annotation");
  if (const auto uid = markup_record_cell(plot)) {
    live_document().add_markup(
        uid, new_text_point(live_document().cell(uid), at.first, at.second, text, color));
    return;
  }
  try {
    add_markup_container(plot)->add<DragPoint>(&plot, at.first, at.second, text, color);
    thaw(plot);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating annotation: ") + e.what());
  }
}

}  // namespace trazzo::plotting
