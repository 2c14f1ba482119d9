#include "plotting/annotations/analysis_line.hpp"

#include <exception>

#include "core/logging.hpp"
#include "gui/context_menu.hpp"
#include "plotting/line_labels.hpp"

namespace trazzo::plotting {

AnalysisWindowLine::AnalysisWindowLine(AnalysisWindowHost& host, std::string key, std::string label,
                                       double x)
    : DrawingList("##analysis_window_line"),
      host_(&host),
      key_(std::move(key)),
      label_text_(std::move(label)) {
  vline_ = add<DragVLine>(x, analysis_line_color(key_));
  vline_->set_thickness(-1.5);
  vline_->set_button_width(10.0);
  axis_tag_ = host.window_plot().add<plot::AxisTag>(tag_text(x), plot::AxisSlot::X1);
  axis_tag_->coord = x;
  axis_tag_->bg = analysis_line_active_color(key_);
  // The hooks run after the frame: they act while the line is still this item's.
  vline_->add_click_handler([this](DragLine& line, gui::MouseButton button) {
    if (line.parent() == this && button == gui::MouseButton::right) show_context_menu();
  });
  vline_->add_dragging_handler([this](DragLine& line) {
    if (line.parent() == this) on_dragging();
  });
  vline_->add_dragged_handler([this](DragLine& line) {
    if (line.parent() == this) on_dragged();
  });
}

std::string AnalysisWindowLine::tag_text(double x) const {
  return label_text_ + ": " +
         analysis::format_vline_x(x, is_time_scale(&host_->window_plot()), label_settings());
}

void AnalysisWindowLine::set_x(double value) {
  vline_->set_x(value);
  axis_tag_->coord = value;
  axis_tag_->set_label(tag_text(value));
}

void AnalysisWindowLine::refresh_theme_color() {
  vline_->set_color(analysis_line_color(key_));
  axis_tag_->bg = analysis_line_active_color(key_);
}

void AnalysisWindowLine::delete_line() {
  axis_tag_->remove();
  remove();
}

void AnalysisWindowLine::on_dragging() {
  try {
    if (!drag_undo_prev_) drag_undo_prev_ = vline_->backup_x();
    const double x = vline_->x();
    axis_tag_->coord = x;
    axis_tag_->set_label(tag_text(x));
    host_->set_window_time_live(key_, x, false);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error dragging analysis window line: ") + e.what());
  }
}

void AnalysisWindowLine::on_dragged() {
  try {
    const auto prev = drag_undo_prev_;
    drag_undo_prev_.reset();
    const double x = vline_->x();
    set_x(x);
    // One write, and with it one recompute, at the end of the gesture: the undo step's, or
    // where there is none (the line is back where it began) a last live one.
    if (prev && *prev != x)
      host_->commit_window_time(key_, prev, x);
    else
      host_->set_window_time_live(key_, x, false);
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Error finishing analysis window line drag: ") +
                               e.what());
  }
}

void AnalysisWindowLine::show_context_menu() {
  gui::ContextMenuItem position;
  position.kind = is_time_scale(&host_->window_plot()) ? gui::ContextMenuItem::Kind::input_datetime
                                                       : gui::ContextMenuItem::Kind::input_number;
  position.label = label_text_ + " Time";
  position.value = x();
  if (position.kind == gui::ContextMenuItem::Kind::input_number) position.speed = 0.1;
  AnalysisWindowHost* host = host_;
  const std::string key = key_;
  position.input_callback = [host, key](double v) { host->set_window_time_live(key, v, true); };
  position.commit_callback = [host, key](double initial, double final) {
    host->commit_window_time(key, initial, final);
  };
  gui::show_context_menu(
      {position,
       gui::ContextMenuItem::entry("Analysis Settings",
                                   [host] { host->show_analysis_settings_menu(); }),
       gui::ContextMenuItem::entry("Hide Window Lines", [host] { host->hide_window_lines(); })});
}

}  // namespace trazzo::plotting
