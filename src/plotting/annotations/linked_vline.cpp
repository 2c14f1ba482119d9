#include "plotting/annotations/linked_vline.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "document/model.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/annotations/markup_steps.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

constexpr std::string_view kIdPrefix = "linked_vline_";

const core::Logger& vline_log() {
  static const core::Logger log = core::get_logger("VLINE");
  return log;
}

std::atomic<std::uint64_t>& counter() {
  static std::atomic<std::uint64_t> value{0};
  return value;
}

// The digits after the id's last "_" (the whole id without one), when they are all digits.
std::optional<std::string_view> id_number(std::string_view line_id) {
  const auto cut = line_id.rfind('_');
  const std::string_view suffix = cut == std::string_view::npos ? line_id : line_id.substr(cut + 1);
  if (suffix.empty() ||
      !std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return suffix;
}

void remove_empty_container(gui::Item* container) {
  if (container && container->children().empty() && dynamic_cast<plot::DrawInPlot*>(container))
    container->remove();
}

}  // namespace

// ---- ids ----

std::string LinkedVLine::next_line_id() {
  return std::string(kIdPrefix) + std::to_string(++counter());
}

std::uint64_t LinkedVLine::line_counter() { return counter().load(); }

void LinkedVLine::note_line_id(std::string_view line_id) {
  if (!line_id.starts_with(kIdPrefix)) return;
  const auto digits = id_number(line_id);
  if (!digits || digits->size() > 18) return;
  const std::uint64_t number = std::stoull(std::string(*digits));
  auto current = counter().load();
  while (current < number && !counter().compare_exchange_weak(current, number)) {
  }
}

// ---- one copy ----

LinkedVLine::LinkedVLine(double x, std::string line_id, bool show_intersections)
    : DragVLine(x), line_id_(std::move(line_id)), show_intersections_(show_intersections) {
  set_color(linked_manager().get_color_for_line_id(line_id_));
  set_thickness(-1.0);
  set_on_dragging([](DragLine& line, std::optional<double>) {
    static_cast<LinkedVLine&>(line).on_linked_dragging();
  });
  set_on_dragged([](DragLine& line, std::optional<double>) {
    static_cast<LinkedVLine&>(line).on_linked_dragged();
  });
  add_click_handler([](DragLine& line, gui::MouseButton button) {
    if (button == gui::MouseButton::right) static_cast<LinkedVLine&>(line).show_context_menu();
  });
}

std::shared_ptr<LinkedVLine> LinkedVLine::create(gui::Item& container, double x,
                                                 std::string shared_line_id,
                                                 bool show_intersections) {
  auto line = std::make_shared<LinkedVLine>(
      x, shared_line_id.empty() ? next_line_id() : std::move(shared_line_id), show_intersections);
  container.attach(line);
  try {
    line->update_axis_tag();
    if (line->show_intersections_) line->update_intersections();
  } catch (const std::exception& e) {
    vline_log().error(std::string("Error setting up enhancements: ") + e.what());
  }
  linked_manager().register_line(line->line_id_, line);
  if (auto* plot = line->find_parent_plot()) {
    plot_event_manager().register_observer(
        std::static_pointer_cast<plot::Plot>(plot->shared_from_this()), line);
    thaw(*plot);
  }
  return line;
}

void LinkedVLine::sync_x_position(double new_x) {
  is_syncing_ = true;
  set_x(new_x);
  update_axis_tag();
  is_syncing_ = false;
  if (auto* plot = find_parent_plot()) thaw(*plot);
}

void LinkedVLine::set_all_positions(double new_x) {
  set_x(new_x);
  update_axis_tag();
  linked_manager().sync_position(line_id_, new_x, *this);
  linked_manager().update_all_intersections(line_id_);
  if (auto* plot = find_parent_plot()) thaw(*plot);
}

void LinkedVLine::delete_all_linked() {
  if (!remove_linked_group(line_id_)) linked_manager().delete_all(line_id_);
}

void LinkedVLine::delete_single() {
  const auto keep = shared_from_this();
  auto* plot = find_parent_plot();
  if (plot) plot_event_manager().unregister_observer(*plot, *this);
  if (axis_tag_) axis_tag_->remove();
  axis_tag_.reset();
  delete_labels(labels_);
  linked_manager().unregister_line(line_id_, *this);
  gui::Item* container = parent();
  remove();
  remove_empty_container(container);
  if (plot) thaw(*plot);
}

void LinkedVLine::refresh_theme_color() {
  set_color(linked_manager().get_color_for_line_id(line_id_));
  update_axis_tag();
  if (show_intersections_) update_intersections();
}

void LinkedVLine::refresh_labels() {
  update_axis_tag();
  if (show_intersections_) update_intersections();
}

void LinkedVLine::on_plot_content_changed() { refresh_labels(); }

// ---- axis tag ----

bool is_bottom_plot(const plot::Plot& cell) {
  if (cell.plot_state().axis(plot::AxisSlot::X1).label.find("Time") != std::string::npos)
    return true;
  const auto* widget = PlotCell::of(&cell);
  return widget && widget->in_bottom_row();
}

std::string LinkedVLine::tag_text(double x) const { return vline_tag_text(find_parent_plot(), x); }

void LinkedVLine::update_axis_tag() {
  auto* plot = find_parent_plot();
  if (!plot) return;
  const bool bottom = is_bottom_plot(*plot);
  plot::Rgba color = this->color();
  color.a = 255;
  if (bottom && !axis_tag_) {
    try {
      axis_tag_ = plot->add<plot::AxisTag>(tag_text(x()), plot::AxisSlot::X1);
      axis_tag_->coord = x();
      axis_tag_->bg = color;
      grab_by(*axis_tag_);
    } catch (const std::exception& e) {
      vline_log().error(std::string("Error creating axis tag: ") + e.what());
    }
  } else if (!bottom && axis_tag_) {
    axis_tag_->remove();
    axis_tag_.reset();
  } else if (axis_tag_) {
    try {
      axis_tag_->coord = x();
      axis_tag_->set_label(tag_text(x()));
      axis_tag_->bg = color;
    } catch (const std::exception& e) {
      vline_log().error(std::string("Error updating axis tag: ") + e.what());
    }
  }
}

// ---- labels ----

void LinkedVLine::update_intersections() {
  try {
    delete_labels(labels_);
    if (auto* plot = find_parent_plot()) labels_ = add_value_labels(*plot, x());
  } catch (const std::exception& e) {
    vline_log().error(std::string("Error updating intersections: ") + e.what());
  }
}

void LinkedVLine::toggle_intersections() {
  if (!write_markup_field(*this, "show_intersections", !show_intersections_))
    show_intersections(!show_intersections_);
}

void LinkedVLine::show_intersections(bool on) {
  if (on == show_intersections_) return;
  show_intersections_ = on;
  if (show_intersections_) {
    update_intersections();
  } else {
    delete_labels(labels_);
  }
  if (auto* plot = find_parent_plot()) thaw(*plot);
}

// ---- gestures ----

std::vector<gui::ContextMenuItem> LinkedVLine::context_menu_items() {
  const std::weak_ptr<LinkedVLine> weak = std::static_pointer_cast<LinkedVLine>(shared_from_this());
  gui::ContextMenuItem position;
  position.kind = is_time_scale(find_parent_plot()) ? gui::ContextMenuItem::Kind::input_datetime
                                                    : gui::ContextMenuItem::Kind::input_number;
  position.label = "X Position";
  position.value = x();
  if (position.kind == gui::ContextMenuItem::Kind::input_number) position.speed = 0.1;
  position.input_callback = [weak](double v) {
    if (auto self = weak.lock()) self->set_all_positions(v);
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
          gui::ContextMenuItem::entry("Delete All Linked Lines", [weak] {
            if (auto self = weak.lock()) self->delete_all_linked();
          })};
}

void LinkedVLine::show_context_menu() { gui::show_context_menu(context_menu_items()); }

void LinkedVLine::on_linked_dragging() {
  if (is_syncing_) return;
  if (!drag_undo_prev_) drag_undo_prev_ = backup_x();
  update_axis_tag();
  linked_manager().sync_position(line_id_, x(), *this);
  if (auto* plot = find_parent_plot()) thaw(*plot);
}

void LinkedVLine::on_linked_dragged() {
  if (is_syncing_) return;
  update_axis_tag();
  linked_manager().sync_position(line_id_, x(), *this);
  linked_manager().update_all_intersections(line_id_);
  const auto prev = drag_undo_prev_;
  drag_undo_prev_.reset();
  commit_move_for_undo(prev);
}

void LinkedVLine::commit_move_for_undo(std::optional<double> prev_x) {
  if (!prev_x || *prev_x == x()) return;
  try {
    if (auto command = markup_step(&MarkupStepServices::move_linked_vline, *this, x(), *prev_x))
      commands::bus().dispatch(command);
  } catch (const std::exception& e) {
    vline_log().error(std::string("Error recording linked vline move for undo: ") + e.what());
  }
}

// ---- registry ----

plot::Rgba LinkedVLineManager::get_color_for_line_id(std::string_view line_id) const {
  const auto cycle = linked_vline_colors();
  const long n = static_cast<long>(cycle.size());
  long index = 0;
  if (const auto digits = id_number(line_id)) {
    // (value - 1) mod n, exact for any number of digits.
    long remainder = 0;
    for (char c : *digits) remainder = (remainder * 10 + (c - '0')) % n;
    index = remainder - 1;
  }
  return cycle_entry(cycle, index);
}

LinkedVLineManager::Group* LinkedVLineManager::group(const std::string& line_id) {
  const auto it =
      std::find_if(lines_.begin(), lines_.end(), [&](const auto& g) { return g.first == line_id; });
  return it == lines_.end() ? nullptr : &it->second;
}

bool LinkedVLineManager::has_group(const std::string& line_id) const {
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const auto& g) { return g.first == line_id; });
}

void LinkedVLineManager::register_line(const std::string& line_id,
                                       const std::shared_ptr<LinkedVLine>& line) {
  Group* members = group(line_id);
  if (!members) members = &lines_.emplace_back(line_id, Group{}).second;
  const bool known = std::any_of(members->begin(), members->end(),
                                 [&](const auto& w) { return w.lock() == line; });
  if (!known) members->push_back(line);
}

void LinkedVLineManager::unregister_line(const std::string& line_id, const LinkedVLine& line) {
  Group* members = group(line_id);
  if (!members) return;
  const auto it = std::find_if(members->begin(), members->end(),
                               [&](const auto& w) { return w.lock().get() == &line; });
  if (it != members->end()) members->erase(it);
  if (members->empty()) std::erase_if(lines_, [&](const auto& g) { return g.first == line_id; });
}

std::vector<std::shared_ptr<LinkedVLine>> LinkedVLineManager::live_copies(
    const std::string& line_id) const {
  std::vector<std::shared_ptr<LinkedVLine>> out;
  const auto it =
      std::find_if(lines_.begin(), lines_.end(), [&](const auto& g) { return g.first == line_id; });
  if (it == lines_.end()) return out;
  for (const auto& weak : it->second)
    if (auto line = weak.lock()) out.push_back(std::move(line));
  return out;
}

void LinkedVLineManager::sync_position(const std::string& line_id, double new_x,
                                       const LinkedVLine& source) {
  if (Group* members = group(line_id))
    std::erase_if(*members, [](const auto& w) { return w.expired(); });
  for (const auto& line : live_copies(line_id))
    if (line.get() != &source) line->sync_x_position(new_x);
}

void LinkedVLineManager::update_all_intersections(const std::string& line_id) {
  if (Group* members = group(line_id))
    std::erase_if(*members, [](const auto& w) { return w.expired(); });
  for (const auto& line : live_copies(line_id))
    if (line->show_intersections()) line->update_intersections();
}

void LinkedVLineManager::delete_all(const std::string& line_id) {
  for (const auto& line : live_copies(line_id)) line->delete_single();
  std::erase_if(lines_, [&](const auto& g) { return g.first == line_id; });
}

void LinkedVLineManager::refresh_all_axis_tags() {
  core::Logger log = vline_log();
  log.debug("refresh_all_axis_tags called, {} line groups", lines_.size());
  // A copy's refresh never registers or unregisters, so the groups stay put while walked.
  for (auto& [line_id, members] : lines_) {
    log.debug("Processing line group {} with {} instances", line_id, members.size());
    std::erase_if(members, [&](const auto& w) {
      if (!w.expired()) return false;
      log.debug("Cleaned up dead reference");
      return true;
    });
    for (const auto& weak : members) {
      if (auto line = weak.lock()) line->refresh_axis_tag();
    }
  }
}

LinkedVLineManager& linked_manager() {
  static LinkedVLineManager manager;
  return manager;
}

// ---- placement ----

namespace {

// The nearest ancestor of `plot` with more than one plot among its grandchildren.
gui::Item* grid_container(const plot::Plot& plot) {
  for (gui::Item* candidate = plot.parent(); candidate; candidate = candidate->parent()) {
    int plots = 0;
    for (const auto& child : candidate->children())
      for (const auto& grandchild : child->children())
        if (dynamic_cast<plot::Plot*>(grandchild.get())) ++plots;
    if (plots > 1) return candidate;
  }
  return nullptr;
}

}  // namespace

void add_linked_vertical_line(plot::Plot& plot, double x) {
  core::debug_logger().debug("adding linked vertical line");
  if (const auto uid = markup_record_cell(plot)) {
    auto& model = live_document();
    const std::string line_id = LinkedVLine::next_line_id();
    std::vector<document::Id> cells;
    for (const auto& cell : model.tab(model.tab_of_cell(uid)).grid->plots)
      cells.push_back(cell.uid);
    for (const document::Id cell : cells)
      model.add_markup(cell, {std::string(linked_vline_kind), linked_vline_fields(x, line_id)});
    return;
  }
  try {
    gui::Item* grid = grid_container(plot);
    if (!grid) {
      LinkedVLine::create(*add_markup_container(plot), x);
      return;
    }
    std::vector<std::shared_ptr<plot::Plot>> cells;
    for (const auto& child : grid->children())
      for (const auto& grandchild : child->children())
        if (auto cell = std::dynamic_pointer_cast<plot::Plot>(grandchild))
          cells.push_back(std::move(cell));
    const std::string line_id = LinkedVLine::next_line_id();
    for (const auto& cell : cells) LinkedVLine::create(*add_markup_container(*cell), x, line_id);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error creating linked vertical line: ") + e.what());
    LinkedVLine::create(*add_markup_container(plot), x);
  }
}

}  // namespace trazzo::plotting
