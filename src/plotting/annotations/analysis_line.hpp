#pragma once
// The start, end and mean-start lines of a plot cell's analysis window. The lines belong to
// the cell's analysis module: their positions are the module's settings. Dragging a line
// edits its setting live while the drag lasts and records one undo step on release; a right
// click offers an exact-value editor, the analysis settings and hiding the window lines.

#include <optional>
#include <string>

#include "plotting/annotations/drag_lines.hpp"

namespace trazzo::plotting {

// What a window line asks of the cell whose analysis window it bounds.
class AnalysisWindowHost {
 public:
  virtual ~AnalysisWindowHost() = default;
  virtual plot::Plot& window_plot() = 0;
  // Stores the window time and recomputes the results, without an undo step; with
  // `sync_line` the window lines move to their settings too.
  virtual void set_window_time_live(const std::string& key, double value, bool sync_line) = 0;
  // One undo step from `prev` to `final`; nothing when `prev` is none or equal.
  virtual void commit_window_time(const std::string& key, std::optional<double> prev,
                                  double final) = 0;
  // Hides every window line of the cell as one undo step.
  virtual void hide_window_lines() = 0;
  virtual void show_analysis_settings_menu() = 0;
};

class AnalysisWindowLine : public DrawingList {
 public:
  // `key` is the settings key of a window line ("start_time", "end_time" or one a module
  // adds, modules/module_registry.hpp); `label` names the boundary ("Start", "End"). The axis
  // tag goes onto the host plot's X1 axis.
  AnalysisWindowLine(AnalysisWindowHost& host, std::string key, std::string label, double x);

  const std::string& key() const { return key_; }
  double x() const { return vline_->x(); }
  // Moves the line and its tag; calls nothing on the host.
  void set_x(double value);
  // Takes the colours of the active theme again.
  void refresh_theme_color();
  std::string tag_text(double x) const;
  // Removes the tag and the line; a second call does nothing.
  void delete_line();

  DragVLine& vline() { return *vline_; }
  const std::shared_ptr<plot::AxisTag>& axis_tag() const { return axis_tag_; }
  std::optional<double> drag_undo_prev() const { return drag_undo_prev_; }

  // The gestures (public for the tests that drive them without a window).
  void on_dragging();
  void on_dragged();
  void show_context_menu();

 private:
  AnalysisWindowHost* host_;  // the host owns its window lines
  std::string key_;
  std::string label_text_;
  std::optional<double> drag_undo_prev_;
  std::shared_ptr<DragVLine> vline_;
  std::shared_ptr<plot::AxisTag> axis_tag_;
};

}  // namespace trazzo::plotting
