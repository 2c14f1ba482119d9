#pragma once
// A linked vertical line: one vertical line repeated in every plot cell of a plot tab's grid.
// Each cell holds a copy; copies with one group id form a line group that moves, takes its
// colour and is deleted together, wherever the copies are. The copy in the grid's bottom row
// carries the X axis tag, and each copy can label where it meets the series of its cell.
// The registry keeps the copies of each group together.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/context_menu.hpp"
#include "plotting/annotations/drag_lines.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/plot_events.hpp"

namespace trazzo::plotting {

class LinkedVLine : public DragVLine, public PlotContentObserver, public LineLabelOwner {
 public:
  // The next group id: "linked_vline_" and the counter advanced by one.
  static std::string next_line_id();
  // The counter behind new group ids; only ever goes up.
  static std::uint64_t line_counter();
  // Lifts the counter to at least the number of `line_id` (restored groups keep their ids).
  static void note_line_id(std::string_view line_id);

  // A copy at `x` in `container` (inside a plot cell); without an id it starts a group of
  // its own.
  static std::shared_ptr<LinkedVLine> create(gui::Item& container, double x,
                                             std::string shared_line_id = {},
                                             bool show_intersections = true);

  const std::string& line_id() const { return line_id_; }
  bool show_intersections() const { return show_intersections_; }
  const std::shared_ptr<plot::AxisTag>& axis_tag() const { return axis_tag_; }
  const std::vector<std::shared_ptr<plot::PlotAnnotation>>& intersection_annotations() const {
    return labels_;
  }
  std::optional<double> drag_undo_prev() const { return drag_undo_prev_; }
  plot::Plot* find_parent_plot() const { return plot_of(*this); }

  // Another copy of the group moved: this one follows, without telling the group again.
  void sync_x_position(double new_x);
  // Moves the whole group; records nothing.
  void set_all_positions(double new_x);
  // The menu's delete of every copy of the group: takes out their records (the copies alone
  // when the document holds none); records nothing.
  void delete_all_linked();
  // Deletes this copy with its tag and labels.
  void delete_single();

  void refresh_theme_color();
  void refresh_axis_tag() { update_axis_tag(); }
  void refresh_labels() override;
  void on_plot_content_changed() override;
  std::string observer_name() const override { return "LinkedVLine"; }

  void update_intersections();
  // Shows or hides this copy's crossing labels; the menu's switch writes the copy's record.
  void show_intersections(bool on);
  void toggle_intersections();
  std::vector<gui::ContextMenuItem> context_menu_items();
  void show_context_menu();

  // The drag gesture of this copy, and the one undo step at its end.
  void on_linked_dragging();
  void on_linked_dragged();
  void commit_move_for_undo(std::optional<double> prev_x);

  LinkedVLine(double x, std::string line_id, bool show_intersections);

 private:
  void update_axis_tag();
  std::string tag_text(double x) const;

  std::string line_id_;
  bool is_syncing_ = false;
  std::optional<double> drag_undo_prev_;
  bool show_intersections_;
  std::vector<std::shared_ptr<plot::PlotAnnotation>> labels_;
  std::shared_ptr<plot::AxisTag> axis_tag_;
};

// Whether a cell lies in the bottom row of its grid (or its X axis is labelled as time).
bool is_bottom_plot(const plot::Plot& cell);

// The one directory of line groups: group id to the copies of the group, held weakly.
class LinkedVLineManager {
 public:
  plot::Rgba get_color_for_line_id(std::string_view line_id) const;
  void register_line(const std::string& line_id, const std::shared_ptr<LinkedVLine>& line);
  void unregister_line(const std::string& line_id, const LinkedVLine& line);
  // Every other live copy follows `source` to `new_x`.
  void sync_position(const std::string& line_id, double new_x, const LinkedVLine& source);
  void update_all_intersections(const std::string& line_id);
  void delete_all(const std::string& line_id);
  void refresh_all_axis_tags();

  std::vector<std::shared_ptr<LinkedVLine>> live_copies(const std::string& line_id) const;
  bool has_group(const std::string& line_id) const;

 private:
  using Group = std::vector<std::weak_ptr<LinkedVLine>>;
  Group* group(const std::string& line_id);
  std::vector<std::pair<std::string, Group>> lines_;  // in creation order
};

LinkedVLineManager& linked_manager();

// One linked line in every plot cell of the grid that holds `plot`, under one new id; a
// group of one in `plot` when it is in no grid.
void add_linked_vertical_line(plot::Plot& plot, double x);

}  // namespace trazzo::plotting
