#include "plotting/commands/annotations.hpp"

#include "commands/bus.hpp"
#include "core/strings.hpp"
#include "gui/dialogs.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_engine.hpp"

namespace trazzo::plotting {
namespace {

using commands::CommandError;
using commands::ItemId;

template <class T>
std::set<ItemId> ids_of(const gui::Item& cell) {
  std::set<ItemId> ids;
  for (const auto& item : annotation_items<T>(cell)) ids.insert(item->uid());
  return ids;
}

std::shared_ptr<PlotTab> tab_of(const commands::Command& command) {
  return std::dynamic_pointer_cast<PlotTab>(command.subplot.lock());
}

std::shared_ptr<plot::Plot> plot_ptr(plot::Plot& plot) {
  return std::static_pointer_cast<plot::Plot>(plot.shared_from_this());
}

// The cell a markup item is drawn in.
std::shared_ptr<plot::Plot> cell_of_markup(const gui::Item& item) {
  auto* plot = plot_of(item);
  return plot ? std::static_pointer_cast<plot::Plot>(plot->shared_from_this()) : nullptr;
}

plot::Rgba to_plot_rgba(const gui::Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

// The theme role of a window line by its settings key.
std::string analysis_role(std::string_view key) {
  const auto* line = find_window_line(key);
  return std::string(line ? line->color_role : "markup_default");
}

}  // namespace

// ---- common ----

AnnotationCommand::AnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                                     const std::shared_ptr<plot::Plot>& cell)
    : cell_(cell) {
  subplot = tab;
}

void AnnotationCommand::for_each_item(const std::function<void(ItemId&)>& visit) {
  visit(annotation_);
  visit(replaced_);
}

plot::Plot& AnnotationCommand::cell() const {
  auto cell = cell_.lock();
  if (!cell) throw CommandError("The plot no longer exists");
  return *cell;
}

// ---- add ----

AddVLineCommand::AddVLineCommand(const std::shared_ptr<PlotTab>& tab,
                                 const std::shared_ptr<plot::Plot>& cell, double x)
    : AnnotationCommand(tab, cell), x_(x) {}

std::shared_ptr<VerticalLineAnnotation> AddVLineCommand::place() {
  plot::Plot& plot = cell();
  const auto before = ids_of<VerticalLineAnnotation>(plot);
  add_vertical_line(plot, x_);
  auto line = new_annotation<VerticalLineAnnotation>(plot, before, "VerticalLineAnnotation");
  annotation_ = line->uid();
  commands::forward(replaced_, annotation_);
  return line;
}

std::any AddVLineCommand::do_() { return place(); }

void AddVLineCommand::undo() {
  replaced_ = annotation_;
  if (auto line = find_line(annotation_)) line->delete_line();
  annotation_ = commands::no_item;
}

AddHLineCommand::AddHLineCommand(const std::shared_ptr<PlotTab>& tab,
                                 const std::shared_ptr<plot::Plot>& cell, double y,
                                 std::string y_axis)
    : AnnotationCommand(tab, cell), y_(y), y_axis_(std::move(y_axis)) {}

std::shared_ptr<HorizontalLineAnnotation> AddHLineCommand::place() {
  plot::Plot& plot = cell();
  const auto before = ids_of<HorizontalLineAnnotation>(plot);
  add_horizontal_line(plot, y_, y_axis_);
  auto line = new_annotation<HorizontalLineAnnotation>(plot, before, "HorizontalLineAnnotation");
  annotation_ = line->uid();
  commands::forward(replaced_, annotation_);
  return line;
}

std::any AddHLineCommand::do_() { return place(); }

void AddHLineCommand::undo() {
  replaced_ = annotation_;
  if (auto line = find_line(annotation_)) line->delete_line();
  annotation_ = commands::no_item;
}

// ---- move ----

MoveLineAnnotationCommand::MoveLineAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                                                     const LineAnnotation& line, double target,
                                                     std::optional<double> prev)
    : AnnotationCommand(tab, line.plot()), target_(target), prev_(prev) {
  annotation_ = line.uid();
}

// A line deleted through its own menu left no undo step: the moves recorded on it before
// have nothing to act on and pass, so that the history around them still replays.
std::any MoveLineAnnotationCommand::do_() {
  auto line = find_line(annotation_);
  if (!line) return {};
  if (!prev_) prev_ = line->position();
  line->set_position(target_);
  return {};
}

void MoveLineAnnotationCommand::undo() {
  if (auto line = find_line(annotation_); line && prev_) line->set_position(*prev_);
}

// ---- delete ----

DeleteVLineCommand::DeleteVLineCommand(const std::shared_ptr<PlotTab>& tab,
                                       const std::shared_ptr<plot::Plot>& cell,
                                       const VerticalLineAnnotation& line)
    : AnnotationCommand(tab, cell) {
  annotation_ = line.uid();
}

std::any DeleteVLineCommand::do_() {
  auto line = find_line(annotation_);
  if (!line) throw CommandError("The vertical line no longer exists");
  x_ = line->position();
  replaced_ = annotation_;
  line->delete_line();
  annotation_ = commands::no_item;
  return {};
}

void DeleteVLineCommand::undo() {
  AddVLineCommand add(tab_of(*this), cell_.lock(), x_);
  annotation_ = add.place()->uid();
  commands::forward(replaced_, annotation_);
}

DeleteHLineCommand::DeleteHLineCommand(const std::shared_ptr<PlotTab>& tab,
                                       const std::shared_ptr<plot::Plot>& cell,
                                       const HorizontalLineAnnotation& line)
    : AnnotationCommand(tab, cell) {
  annotation_ = line.uid();
}

std::any DeleteHLineCommand::do_() {
  auto line = std::dynamic_pointer_cast<HorizontalLineAnnotation>(find_line(annotation_));
  if (!line) throw CommandError("The horizontal line no longer exists");
  y_ = line->position();
  y_axis_ = line->y_axis();
  replaced_ = annotation_;
  line->delete_line();
  annotation_ = commands::no_item;
  return {};
}

void DeleteHLineCommand::undo() {
  AddHLineCommand add(tab_of(*this), cell_.lock(), y_, y_axis_);
  annotation_ = add.place()->uid();
  commands::forward(replaced_, annotation_);
}

// ---- text annotations ----

AddTextAnnotationCommand::AddTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                                                   const std::shared_ptr<plot::Plot>& cell,
                                                   std::string text, double x, double y,
                                                   std::optional<plot::Rgba> color)
    : AnnotationCommand(tab, cell), text_(std::move(text)), x_(x), y_(y), color_(color) {}

std::shared_ptr<DragPoint> AddTextAnnotationCommand::place() {
  plot::Plot& plot = cell();
  const auto before = ids_of<DragPoint>(plot);
  add_annotation(plot, {x_, y_}, text_, color_);
  auto point = new_annotation<DragPoint>(plot, before, "DragPoint");
  annotation_ = point->uid();
  commands::forward(replaced_, annotation_);
  return point;
}

std::any AddTextAnnotationCommand::do_() { return place(); }

void AddTextAnnotationCommand::undo() {
  replaced_ = annotation_;
  if (auto point = find<DragPoint>(annotation_)) point->delete_point();
  annotation_ = commands::no_item;
}

MoveTextAnnotationCommand::MoveTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                                                     const DragPoint& point, double x, double y,
                                                     std::optional<DragPoint::Position> prev)
    : AnnotationCommand(tab, cell_of_markup(point)), target_{x, y}, prev_(prev) {
  annotation_ = point.uid();
}

// As for lines: a point deleted through its own menu leaves its earlier moves nothing to do.
std::any MoveTextAnnotationCommand::do_() {
  auto point = find<DragPoint>(annotation_);
  if (!point) return {};
  if (!prev_) prev_ = point->position();
  point->set_position(target_.first, target_.second);
  return {};
}

void MoveTextAnnotationCommand::undo() {
  if (auto point = find<DragPoint>(annotation_); point && prev_)
    point->set_position(prev_->first, prev_->second);
}

EditTextAnnotationCommand::EditTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                                                     const DragPoint& point,
                                                     const std::string& text)
    : AnnotationCommand(tab, cell_of_markup(point)), text_(core::trim(text)) {
  if (text_.empty()) throw CommandError("Annotation text cannot be empty");
  annotation_ = point.uid();
}

std::any EditTextAnnotationCommand::do_() {
  auto point = find<DragPoint>(annotation_);
  if (!point) return {};
  prev_ = point->text();
  point->set_text(text_);
  return {};
}

void EditTextAnnotationCommand::undo() {
  if (auto point = find<DragPoint>(annotation_); point && prev_) point->set_text(*prev_);
}

DeleteTextAnnotationCommand::DeleteTextAnnotationCommand(const std::shared_ptr<PlotTab>& tab,
                                                         const std::shared_ptr<plot::Plot>& cell,
                                                         const DragPoint& point)
    : AnnotationCommand(tab, cell) {
  annotation_ = point.uid();
}

std::any DeleteTextAnnotationCommand::do_() {
  auto point = find<DragPoint>(annotation_);
  if (!point) throw CommandError("The text annotation no longer exists");
  text_ = point->text();
  position_ = point->position();
  color_ = point->color();
  replaced_ = annotation_;
  point->delete_point();
  annotation_ = commands::no_item;
  return {};
}

void DeleteTextAnnotationCommand::undo() {
  AddTextAnnotationCommand add(tab_of(*this), cell_.lock(), text_, position_.first,
                               position_.second, color_);
  annotation_ = add.place()->uid();
  commands::forward(replaced_, annotation_);
}

// ---- linked vertical lines ----

AddLinkedVLineCommand::AddLinkedVLineCommand(const std::shared_ptr<PlotTab>& tab,
                                             const std::shared_ptr<plot::Plot>& cell, double x)
    : AnnotationCommand(tab, cell), x_(x) {}

std::shared_ptr<LinkedVLine> AddLinkedVLineCommand::place() {
  plot::Plot& plot = cell();
  const auto before = ids_of<LinkedVLine>(plot);
  add_linked_vertical_line(plot, x_);
  auto line = new_annotation<LinkedVLine>(plot, before, "LinkedVLine");
  annotation_ = line->uid();
  commands::forward(replaced_, annotation_);
  return line;
}

std::any AddLinkedVLineCommand::do_() { return place(); }

void AddLinkedVLineCommand::undo() {
  replaced_ = annotation_;
  if (auto line = find<LinkedVLine>(annotation_)) line->delete_all_linked();
  annotation_ = commands::no_item;
}

MoveLinkedVLineCommand::MoveLinkedVLineCommand(const std::shared_ptr<PlotTab>& tab,
                                               const LinkedVLine& line, double x,
                                               std::optional<double> prev)
    : AnnotationCommand(tab, cell_of_markup(line)), target_(x), prev_(prev) {
  annotation_ = line.uid();
}

// A copy whose group is gone (deleted through its menu, or a removed copy of another cell
// that no redo forwards) moves nothing.
std::any MoveLinkedVLineCommand::do_() {
  auto line = find<LinkedVLine>(annotation_);
  if (!line) return {};
  if (!prev_) prev_ = line->x();
  line->set_all_positions(target_);
  return {};
}

void MoveLinkedVLineCommand::undo() {
  if (auto line = find<LinkedVLine>(annotation_); line && prev_) line->set_all_positions(*prev_);
}

DeleteLinkedVLineCommand::DeleteLinkedVLineCommand(const std::shared_ptr<PlotTab>& tab,
                                                   const std::shared_ptr<plot::Plot>& cell,
                                                   const LinkedVLine& line)
    : AnnotationCommand(tab, cell) {
  annotation_ = line.uid();
}

std::any DeleteLinkedVLineCommand::do_() {
  auto line = find<LinkedVLine>(annotation_);
  if (!line) throw CommandError("The linked vertical line no longer exists");
  x_ = line->x();
  replaced_ = annotation_;
  line->delete_all_linked();
  annotation_ = commands::no_item;
  return {};
}

void DeleteLinkedVLineCommand::undo() {
  AddLinkedVLineCommand add(tab_of(*this), cell_.lock(), x_);
  annotation_ = add.place()->uid();
  commands::forward(replaced_, annotation_);
}

// ---- wiring ----

namespace {

std::shared_ptr<PlotTab> tab_of_cell(PlotCell& cell) {
  return std::static_pointer_cast<PlotTab>(cell.plot_tab().shared_from_this());
}

}  // namespace

plot::AxisSlot hline_target_axis(const PlotCell& cell) {
  bool any_visible = false;
  for (const auto& series : cell.series_items()) {
    if (!series->enabled()) continue;
    any_visible = true;
    if (series->y_axis != plot::AxisSlot::Y2) return plot::AxisSlot::Y1;
  }
  return any_visible ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
}

void add_hline_at(PlotCell& cell, const AnnotationPlace& at) {
  const bool y2 = hline_target_axis(cell) == plot::AxisSlot::Y2;
  commands::bus().dispatch(std::make_shared<AddHLineCommand>(tab_of_cell(cell), plot_ptr(cell),
                                                             y2 ? at.y2 : at.y, y2 ? "Y2" : "Y1"));
}

void add_vline_at(PlotCell& cell, const AnnotationPlace& at) {
  commands::bus().dispatch(
      std::make_shared<AddVLineCommand>(tab_of_cell(cell), plot_ptr(cell), at.x));
}

void add_linked_vline_at(PlotCell& cell, const AnnotationPlace& at) {
  commands::bus().dispatch(
      std::make_shared<AddLinkedVLineCommand>(tab_of_cell(cell), plot_ptr(cell), at.x));
}

void add_text_annotation_at(PlotCell& cell, const AnnotationPlace& at) {
  auto point = std::any_cast<std::shared_ptr<DragPoint>>(
      commands::bus().dispatch(std::make_shared<AddTextAnnotationCommand>(
          tab_of_cell(cell), plot_ptr(cell), "New Annotation", at.x, at.y)));
  const std::weak_ptr<DragPoint> weak = point;
  gui::show_text_edit_dialog(
      "Edit Annotation Text", point->text(),
      [weak](const std::string& text) {
        if (auto p = weak.lock()) p->edit_text(text);
      },
      gui::DialogSize::width, "Annotation text", at.dialog_at.value_or(ImGui::GetIO().MousePos));
}

void install_annotation_colors(const gui::Appearance& appearance) {
  auto& colors = core::app().services<MarkupColors>();
  const auto cycle = [appearance = &appearance](const char* key) {
    std::vector<plot::Rgba> out;
    for (const auto& c : appearance->current().cycle(key)) out.push_back(to_plot_rgba(c));
    return out;
  };
  colors.vline_colors = [cycle] { return cycle("vline_colors"); };
  colors.hline_colors = [cycle] { return cycle("hline_colors"); };
  colors.linked_vline_colors = [cycle] { return cycle("linked_vline_colors"); };
  colors.accent_colors = [cycle] { return cycle("accent_colors"); };
  colors.markup_default = [appearance = &appearance] {
    return to_plot_rgba(appearance->current().role("markup_default"));
  };
  colors.analysis_line = [appearance = &appearance](std::string_view key) {
    return to_plot_rgba(appearance->current().role(analysis_role(key)));
  };
  colors.analysis_line_active = [appearance = &appearance](std::string_view key) {
    return to_plot_rgba(appearance->current().role(analysis_role(key) + "_active"));
  };
  colors.role = [appearance = &appearance](std::string_view role) {
    return to_plot_rgba(appearance->current().role(role));
  };
}

}  // namespace trazzo::plotting
