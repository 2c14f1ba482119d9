#pragma once
// The draggable text annotation of a plot cell: a small filled circle the user drags, with a
// text label beside it in the plot. Without a colour of its own it takes the next entry of
// the theme's accent cycle. A finished drag and each text edit are one undo step of the
// cell's plot tab; deleting it through its own menu is immediate and records nothing.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/context_menu.hpp"
#include "plotting/annotations/markup.hpp"

namespace trazzo::plotting {

class DragPoint : public DrawingList {
 public:
  using Position = std::pair<double, double>;
  // Owner callbacks: the point, and its position after the step (none for a hover).
  using Callback = std::function<void(DragPoint& point, std::optional<Position> position)>;

  // `plot` is the cell the label goes on and whose points count for the colour.
  DragPoint(plot::Plot* plot, double x, double y, std::string text = "Annotation",
            std::optional<plot::Rgba> color = std::nullopt, double radius = 2.0);

  const std::string& text() const { return text_; }
  // Shows the text as given; records nothing.
  void set_text(std::string text);

  // The point; writing it moves neither the label nor records anything.
  double x() const { return strip_->p1.x; }
  double y() const { return strip_->p1.y; }
  void set_x(double value) { place({value, y()}); }
  void set_y(double value) { place({x(), value}); }
  Position position() const { return {x(), y()}; }

  // Screen pixels; the grab square is four radii across.
  double radius() const { return radius_; }
  void set_radius(double value);
  plot::Rgba color() const { return circle_->fill; }
  // The point's and its label's colour.
  void set_color(plot::Rgba value);

  // Keeps the point inside the range its plot shows on both axes, checked every frame
  // (errors as DragLine::set_clamp_inside).
  bool clamp_inside() const { return clamp_inside_; }
  void set_clamp_inside(bool value);

  void set_on_hover(Callback callback) { on_hover_ = std::move(callback); }
  void set_on_dragging(Callback callback) { on_dragging_ = std::move(callback); }
  void set_on_dragged(Callback callback) { on_dragged_ = std::move(callback); }

  const gui::ItemState& state() const { return strip_->state(); }
  bool dragging() const { return was_dragging_; }
  Position backup_position() const { return backup_; }
  const std::shared_ptr<plot::PlotAnnotation>& label_item() const { return label_; }
  const std::shared_ptr<plot::DrawInvisibleButton>& grab_area() const { return strip_; }

  // After a theme switch: the accent colour of the point's position among the cell's points.
  void refresh_theme_color(long index);

  std::vector<gui::ContextMenuItem> context_menu_items();
  void show_context_menu();
  // A non-blank text becomes one "Edit Text Annotation" step (shown at once, trimmed, when
  // the cell belongs to no plot tab).
  void edit_text(const std::string& new_text);
  // One move step from `prev` to the current position, when they differ.
  void commit_drag_for_undo(Position prev);
  // Moves point and label; records nothing.
  void set_position(double x, double y);
  // Removes point and label from the cell; records nothing.
  void remove_from_cell();
  // The menu's Delete: takes out the point's record (the point alone when it shows none); no
  // undo step.
  void delete_point();

  static void handler_hover(gui::Item& target);
  static void handler_dragging(gui::Item& target, plot::Point drag_deltas);
  static void handler_dragged(gui::Item& target, plot::Point drag_deltas);

 protected:
  void draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) override;

 private:
  static DragPoint* point_of(gui::Item& target);
  void place(Position at);
  void move_label();

  std::weak_ptr<plot::Plot> plot_;
  std::shared_ptr<plot::DrawInvisibleButton> strip_;
  std::shared_ptr<plot::DrawCircle> circle_;
  std::shared_ptr<plot::PlotAnnotation> label_;
  std::string text_;
  double radius_ = 2.0;
  Position backup_{0.0, 0.0};
  Callback on_hover_, on_dragging_, on_dragged_;
  bool clamp_inside_ = false;
  plot::AxisSlot clamp_x_ = plot::AxisSlot::X1, clamp_y_ = plot::AxisSlot::Y1;
  bool was_dragging_ = false;
};

// After a theme switch: every markup item of the cell takes its theme colour again, lines and
// points by their position among the cell's items of their kind.
void refresh_plot_markup(plot::Plot& cell);

void add_annotation(plot::Plot& plot, DragPoint::Position at,
                    const std::string& text = "New Annotation",
                    std::optional<plot::Rgba> color = std::nullopt);

}  // namespace trazzo::plotting
