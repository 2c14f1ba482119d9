#include "plotting/annotations/line_annotations.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/annotations/markup_steps.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

constexpr plot::Point kLabelOffset{10, -10};

bool is_line_kind(const plot::PlotSeries& series) {
  return series.kind() == plot::ItemKind::Line || series.kind() == plot::ItemKind::Stairs;
}

bool is_xy_kind(const plot::PlotSeries& series) {
  return is_line_kind(series) || series.kind() == plot::ItemKind::Scatter;
}

// The series of a plot, taken before labels are added to its children.
std::vector<std::shared_ptr<plot::PlotSeries>> series_of(const plot::Plot& plot) {
  return ManyLineUpdates::series_of(plot);
}

ManyLineUpdates*& innermost_updates() {
  static ManyLineUpdates* updates = nullptr;
  return updates;
}

std::shared_ptr<plot::PlotAnnotation> add_label(plot::Plot& plot, const std::string& text,
                                                plot::AxisSlot y_axis, double x, double y,
                                                plot::Rgba bg) {
  auto label = plot.add<plot::PlotAnnotation>(text);
  label->set_axes(plot::AxisSlot::X1, y_axis);
  label->set_x(x);
  label->set_y(y);
  label->set_bg(bg);
  label->set_offset(kLabelOffset);
  label->set_clamp(false);
  label->set_gives_way(true);
  label->set_keep_inside(true);  // a label near the plot's edge is not cut by it
  return label;
}

}  // namespace

ManyLineUpdates::ManyLineUpdates(plot::Plot& plot)
    : plot_(&plot), series_(series_of(plot)), outer_(innermost_updates()) {
  TRAZZO_ASSERT_UI_THREAD();
  innermost_updates() = this;
}

ManyLineUpdates::~ManyLineUpdates() {
  innermost_updates() = outer_;
  if (leaving_.empty()) return;
  // The plot's children again without those leaving, in their order.
  const auto children = plot_->children();
  plot_->clear_children();
  for (const auto& child : children)
    if (!leaving_.contains(child.get())) plot_->attach(child);
}

std::vector<std::shared_ptr<plot::PlotSeries>> ManyLineUpdates::series_of(const plot::Plot& plot) {
  for (const ManyLineUpdates* updates = innermost_updates(); updates; updates = updates->outer_)
    if (updates->plot_ == &plot) return updates->series_;
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& child : plot.children())
    if (auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child))
      out.push_back(std::move(series));
  return out;
}

void ManyLineUpdates::remove_label(const std::shared_ptr<plot::PlotAnnotation>& label) {
  for (ManyLineUpdates* updates = innermost_updates(); updates; updates = updates->outer_)
    if (updates->plot_ == label->parent()) {
      updates->leaving_.insert(label.get());
      return;
    }
  label->remove();
}

// ---- crossing maths ----

std::vector<double> hline_crossings(const IntersectionSeries& series, double level, double x_min,
                                    double x_max, HoldMode hold) {
  if (series.empty()) return {};
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool has_nan = false;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double y = series.y(i);
    if (std::isnan(y)) {
      has_nan = true;
      continue;
    }
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  if (!has_nan && (level < lo || level > hi)) return {};
  auto crossings = find_x_crossings(series, level, x_min, x_max, hold);
  if (!crossings.empty() || has_nan) return crossings;
  // No crossing in view: the visible sample nearest the level, when it is close enough.
  std::optional<std::size_t> nearest;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double x = series.x(i);
    if (x < x_min || x > x_max) continue;
    const double distance = std::abs(series.y(i) - level);
    if (!nearest || distance < best) {
      nearest = i;
      best = distance;
    }
  }
  if (nearest && best < 0.01 * (hi - lo)) return {series.x(*nearest)};
  return {};
}

std::vector<Crossing> limit_intersections(std::vector<Crossing> crossings, std::size_t max_count) {
  if (crossings.size() <= max_count) return crossings;
  std::stable_sort(crossings.begin(), crossings.end(),
                   [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
  const double step = static_cast<double>(crossings.size()) / static_cast<double>(max_count);
  std::vector<Crossing> out;
  out.reserve(max_count);
  for (std::size_t i = 0; i < max_count; ++i)
    out.push_back(crossings[static_cast<std::size_t>(static_cast<double>(i) * step)]);
  return out;
}

IntersectionSource intersection_source(const plot::PlotSeries& series) {
  IntersectionSource source;
  source.stairs = series.kind() == plot::ItemKind::Stairs;
  source.pre_step = series.stairs_mode() == plot::StairsMode::Pre;
  if (const auto draw_data = draw_data_of(series))
    source.normal_series = draw_data->normal_series();
  source.drawn = raster::LineRaster::instance().series_xy(series);
  return source;
}

plot::Rgba series_label_color(const plot::PlotSeries& series) {
  // The colour given goes first: one the series took since it last drew is not drawn yet.
  plot::Rgba color = markup_default_color();
  if (series.color) {
    color = *series.color;
  } else if (series.drawn_style()) {
    color = series.drawn_style()->color;
  }
  color.a = 255;
  return color;
}

void delete_labels(std::vector<std::shared_ptr<plot::PlotAnnotation>>& labels) {
  for (const auto& label : labels) ManyLineUpdates::remove_label(label);
  labels.clear();
}

std::optional<double> series_value_at(const plot::PlotSeries& series, double x) {
  try {
    const auto source = intersection_source(series);
    return interpolate_y_at_x(get_intersection_series(source), x, hold_mode(source));
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error finding intersection: ") + e.what());
    return std::nullopt;
  }
}

std::vector<std::shared_ptr<plot::PlotAnnotation>> add_value_labels(plot::Plot& plot, double x) {
  std::vector<std::shared_ptr<plot::PlotAnnotation>> labels;
  for (const auto& series : series_of(plot)) {
    try {
      if (!is_line_kind(*series) || !series->enabled()) continue;
      const auto value = series_value_at(*series, x);
      if (!value || !std::isfinite(*value)) continue;
      labels.push_back(add_label(plot, analysis::format_number(*value, label_settings()),
                                 series->y_axis, x, *value, series_label_color(*series)));
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Error creating intersection annotation: ") +
                                 e.what());
    }
  }
  return labels;
}

bool too_many_series_for_live_intersections(const gui::Item& plot) {
  std::size_t count = 0;
  for (const auto& child : plot.children()) {
    const auto* series = dynamic_cast<const plot::PlotSeries*>(child.get());
    if (series && is_line_kind(*series) && series->enabled() &&
        ++count > LIVE_INTERSECTION_MAX_SERIES)
      return true;
  }
  return false;
}

// ---- line annotation ----

LineAnnotation::LineAnnotation(plot::Plot& plot, bool vertical, double position,
                               bool show_intersections)
    : DrawingList("##line_annotation"),
      plot_(std::static_pointer_cast<plot::Plot>(plot.shared_from_this())),
      vertical_(vertical),
      position_(position),
      show_intersections_(show_intersections) {}

void LineAnnotation::build(plot::AxisSlot tag_axis, std::optional<plot::Rgba> color) {
  auto plot = plot_.lock();
  color_ = color ? *color : themed_color();
  if (vertical_) {
    line_ = add<DragVLine>(position_, color_);
  } else {
    line_ = add<DragHLine>(position_, color_);
  }
  line_->set_thickness(-1.0);
  line_->set_grab_size(10.0);
  axis_tag_ = plot->add<plot::AxisTag>(tag_text(position_), tag_axis);
  axis_tag_->coord = position_;
  axis_tag_->bg = color_;
  line_->grab_by(*axis_tag_);
  // The hooks run after the frame: they act while the line is still this item's.
  line_->add_click_handler([this](DragLine& line, gui::MouseButton button) {
    if (line.parent() == this && button == gui::MouseButton::right) show_context_menu();
  });
  line_->add_dragging_handler([this](DragLine& line) {
    if (line.parent() == this) on_position_dragging();
  });
  line_->add_dragged_handler([this](DragLine& line) {
    if (line.parent() == this) on_position_changed();
  });
  if (show_intersections_) update_intersections();
  plot_event_manager().register_observer(
      plot, std::static_pointer_cast<LineAnnotation>(shared_from_this()));
  thaw(*plot);
}

plot::Rgba LineAnnotation::themed_color() const {
  long others = 0;
  if (const auto plot = plot_.lock()) {
    for (const auto& line : markup_items<LineAnnotation>(*plot))
      if (line.get() != this && line->vertical_ == vertical_) ++others;
  }
  return cycle_entry(palette(), others);
}

void LineAnnotation::refresh_theme_color(long index) {
  set_color(cycle_entry(palette(), index));
  if (show_intersections_) update_intersections();
}

void LineAnnotation::set_color(plot::Rgba color) {
  color_ = color;
  line_->set_color(color_);
  if (axis_tag_) axis_tag_->bg = color_;
}

std::string LineAnnotation::observer_name() const {
  return vertical_ ? "VerticalLineAnnotation" : "HorizontalLineAnnotation";
}

void LineAnnotation::place_tag() {
  if (!axis_tag_) return;
  axis_tag_->coord = position_;
  axis_tag_->set_label(tag_text(position_));
}

void LineAnnotation::on_plot_content_changed() {
  if (axis_tag_) axis_tag_->set_label(tag_text(position_));
  if (show_intersections_) update_intersections();
}

void LineAnnotation::set_position(double value) {
  try {
    position_ = value;
    line_->set_position(value);
    place_tag();
    if (show_intersections_) update_intersections();
    if (const auto plot = plot_.lock()) thaw(*plot);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error setting ") + kind_name() +
                               " line position: " + e.what());
  }
}

void LineAnnotation::delete_line() {
  if (!remove_markup_record(*this)) remove_from_cell();
}

void LineAnnotation::remove_from_cell() {
  const auto keep = shared_from_this();  // the container may hold the last reference
  try {
    const auto plot = plot_.lock();
    if (plot) plot_event_manager().unregister_observer(*plot, *this);
    delete_labels(labels_);
    if (axis_tag_) axis_tag_->remove();
    axis_tag_.reset();
    gui::Item* container = parent();
    remove();
    // The container was this line's alone.
    if (container && container->children().empty() && dynamic_cast<plot::DrawInPlot*>(container))
      container->remove();
    if (plot) thaw(*plot);
  } catch (const std::exception& e) {
    core::error_logger().error(
        std::string(vertical_ ? "Error deleting line: " : "Error deleting horizontal line: ") +
        e.what());
  }
}

void LineAnnotation::clear_intersection_annotations() { delete_labels(labels_); }

void LineAnnotation::toggle_intersections() {
  if (!write_markup_field(*this, "show_intersections", !show_intersections_))
    show_intersections(!show_intersections_);
}

void LineAnnotation::show_intersections(bool on) {
  if (on == show_intersections_) return;
  show_intersections_ = on;
  if (show_intersections_) {
    update_intersections();
  } else {
    delete_labels(labels_);
  }
  if (const auto plot = plot_.lock()) thaw(*plot);
}

std::vector<gui::ContextMenuItem> LineAnnotation::context_menu_items() {
  const std::weak_ptr<LineAnnotation> weak =
      std::static_pointer_cast<LineAnnotation>(shared_from_this());
  gui::ContextMenuItem position;
  const auto plot = plot_.lock();
  position.kind = vertical_ && is_time_scale(plot.get())
                      ? gui::ContextMenuItem::Kind::input_datetime
                      : gui::ContextMenuItem::Kind::input_number;
  position.label = vertical_ ? "X Position" : "Y Position";
  position.value = position_;
  if (position.kind == gui::ContextMenuItem::Kind::input_number) position.speed = 0.1;
  position.input_callback = [weak](double v) {
    if (auto self = weak.lock()) self->set_position(v);
  };
  position.commit_callback = [weak](double initial, double) {
    if (auto self = weak.lock()) self->commit_move_for_undo(initial);
  };
  return {position,
          gui::ContextMenuItem::entry(
              show_intersections_ ? "Toggle Intersections" : "Show Intersections",
              [weak] {
                if (auto self = weak.lock()) self->toggle_intersections();
              }),
          gui::ContextMenuItem::entry("Delete", [weak] {
            if (auto self = weak.lock()) self->delete_line();
          })};
}

void LineAnnotation::show_context_menu() { gui::show_context_menu(context_menu_items()); }

void LineAnnotation::on_position_dragging() {
  try {
    const auto plot = plot_.lock();
    if (!drag_undo_prev_) {
      drag_undo_prev_ = line_->backup_position();
      drag_defer_intersections_ = plot && too_many_series_for_live_intersections(*plot);
    }
    position_ = line_->position();
    place_tag();
    if (show_intersections_) {
      if (drag_defer_intersections_) {
        clear_intersection_annotations();
      } else {
        update_intersections();
      }
    }
    if (plot) thaw(*plot);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error updating position during drag: ") + e.what());
  }
}

void LineAnnotation::on_position_changed() {
  try {
    position_ = line_->position();
    place_tag();
    if (show_intersections_) update_intersections();
    const auto prev = drag_undo_prev_;
    drag_undo_prev_.reset();
    commit_move_for_undo(prev);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error updating position: ") + e.what());
  }
}

void LineAnnotation::commit_move_for_undo(std::optional<double> prev) {
  if (!prev || *prev == position_) return;
  try {
    if (auto command = move_command(*prev)) commands::bus().dispatch(command);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error recording ") + (vertical_ ? "vline" : "hline") +
                               " move for undo: " + e.what());
  }
}

// ---- vertical ----

std::shared_ptr<VerticalLineAnnotation> VerticalLineAnnotation::create(
    plot::Plot& plot, gui::Item& container, double x, bool show_intersections,
    std::optional<plot::Rgba> color) {
  auto line = std::make_shared<VerticalLineAnnotation>(plot, x, show_intersections);
  container.attach(line);
  line->build(plot::AxisSlot::X1, color);
  return line;
}

std::string VerticalLineAnnotation::tag_text(double x) const {
  return vline_tag_text(plot_.lock().get(), x);
}

std::shared_ptr<commands::Command> VerticalLineAnnotation::move_command(double prev) {
  return markup_step(&MarkupStepServices::move_vline, *this, position(), prev);
}

void VerticalLineAnnotation::update_intersections() {
  try {
    delete_labels(labels_);
    if (const auto plot = plot_.lock()) labels_ = add_value_labels(*plot, position());
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error updating intersections: ") + e.what());
  }
}

// ---- horizontal ----

std::shared_ptr<HorizontalLineAnnotation> HorizontalLineAnnotation::create(
    plot::Plot& plot, gui::Item& container, double y, std::string_view y_axis,
    bool show_intersections, std::optional<plot::Rgba> color) {
  auto line = std::make_shared<HorizontalLineAnnotation>(plot, y, y_axis, show_intersections);
  container.attach(line);
  if (line->y_axis_ == "Y2") {
    if (auto* drawing = dynamic_cast<plot::DrawInPlot*>(&container))
      drawing->y_axis = plot::AxisSlot::Y2;
  }
  line->build(line->target_axis(), color);
  return line;
}

std::string HorizontalLineAnnotation::tag_text(double y) const {
  return analysis::format_number(y, label_settings());
}

std::string HorizontalLineAnnotation::format_intersection_text(double x) const {
  return analysis::format_hline_x(x, is_time_scale(plot_.lock().get()), label_settings());
}

std::shared_ptr<commands::Command> HorizontalLineAnnotation::move_command(double prev) {
  return markup_step(&MarkupStepServices::move_hline, *this, position(), prev);
}

std::vector<double> HorizontalLineAnnotation::find_intersection(
    const plot::PlotSeries& series) const {
  try {
    const auto plot = plot_.lock();
    if (!plot) return {};
    const auto source = intersection_source(series);
    const auto& x = plot->plot_state().axis(plot::AxisSlot::X1);
    return hline_crossings(get_intersection_series(source), position(), x.min(), x.max(),
                           hold_mode(source));
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error finding intersection: ") + e.what());
    return {};
  }
}

void HorizontalLineAnnotation::update_intersections() {
  try {
    const auto plot = plot_.lock();
    if (!plot) return;
    std::vector<Crossing> crossings;
    for (const auto& series : series_of(*plot)) {
      try {
        if (!is_xy_kind(*series) || series->y_axis != target_axis() || !series->enabled()) continue;
        const auto xs = find_intersection(*series);
        if (xs.empty()) continue;
        const auto color = series_label_color(*series);
        for (double x : xs) crossings.push_back({x, color});
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Error finding intersections: ") + e.what());
      }
    }
    update_annotations_efficiently(limit_intersections(std::move(crossings)));
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error updating intersections: ") + e.what());
  }
}

void HorizontalLineAnnotation::update_annotations_efficiently(
    const std::vector<Crossing>& crossings) {
  using Key = std::pair<double, std::string>;
  try {
    const auto plot = plot_.lock();
    if (!plot) return;
    std::vector<std::pair<Key, const Crossing*>> wanted;
    std::map<Key, const Crossing*> wanted_keys;
    for (const auto& crossing : crossings) {
      Key key{crossing.x, format_intersection_text(crossing.x)};
      wanted_keys.emplace(key, &crossing);
      wanted.emplace_back(std::move(key), &crossing);
    }
    std::set<Key> kept;
    std::erase_if(labels_, [&](const std::shared_ptr<plot::PlotAnnotation>& label) {
      Key key{label->x(), label->label()};
      if (const auto it = wanted_keys.find(key); it != wanted_keys.end()) {
        label->set_bg(it->second->color);  // its series may have taken another colour since
        kept.insert(std::move(key));
        return false;
      }
      ManyLineUpdates::remove_label(label);
      return true;
    });
    for (const auto& [key, crossing] : wanted) {
      if (kept.contains(key)) continue;
      labels_.push_back(
          add_label(*plot, key.second, target_axis(), crossing->x, position(), crossing->color));
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error efficiently updating annotations: ") + e.what());
  }
}

// ---- placement ----

void add_vertical_line(plot::Plot& plot, double x) {
  core::debug_logger().debug("adding enhanced vertical line");
  if (const auto cell = markup_record_cell(plot)) {
    live_document().add_markup(cell, new_vline(live_document().cell(cell), x));
    return;
  }
  try {
    VerticalLineAnnotation::create(plot, *add_markup_container(plot), x);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating vertical line: ") + e.what());
    add_markup_container(plot)->add<DragVLine>(x, cycle_entry(vline_colors(), 0));
  }
}

void add_horizontal_line(plot::Plot& plot, double y, std::string_view y_axis) {
  core::debug_logger().debug("adding enhanced horizontal line");
  if (const auto cell = markup_record_cell(plot)) {
    live_document().add_markup(cell, new_hline(live_document().cell(cell), y, std::string(y_axis)));
    return;
  }
  HorizontalLineAnnotation::create(plot, *add_markup_container(plot), y, y_axis);
}

void update_crossing_labels(plot::Plot& cell) {
  try {
    const ManyLineUpdates updates(cell);
    for (const auto& line : markup_items<LineAnnotation>(cell))
      if (line->show_intersections()) line->update_intersections();
    for (const auto& copy : markup_items<LinkedVLine>(cell))
      if (copy->show_intersections()) copy->update_intersections();
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error updating intersections: ") + e.what());
  }
}

void update_vertical_line_tags(plot::Plot& cell) {
  if (!is_time_scale(&cell)) return;
  for (const auto& line : markup_items<VerticalLineAnnotation>(cell)) line->place_tag();
  for (const auto& copy : markup_items<LinkedVLine>(cell)) copy->refresh_axis_tag();
}

void update_horizontal_line_annotations(plot::Plot& cell) {
  try {
    const ManyLineUpdates updates(cell);
    for (const auto& line : markup_items<HorizontalLineAnnotation>(cell))
      if (line->show_intersections()) line->update_intersections();
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error updating horizontal line annotations: ") +
                               e.what());
  }
}

}  // namespace trazzo::plotting
