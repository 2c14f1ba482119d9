#pragma once
// The window lines of one plot cell's analysis module, kept in step with its settings: Start
// and End, and the lines the module adds while its settings show them (its registry entry
// names them). The lines stand in one
// container of the cell; their gestures write the settings live and commit one undo step.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plotting/annotations/analysis_line.hpp"

namespace trazzo::plotting {

class PlotCell;

// The label of the window line of a settings key; the key itself for a key of no line.
std::string window_line_label(const std::string& key);

class AnalysisWindowLines : public AnalysisWindowHost {
 public:
  explicit AnalysisWindowLines(PlotCell& cell) : cell_(&cell) {}
  ~AnalysisWindowLines() override;
  AnalysisWindowLines(const AnalysisWindowLines&) = delete;
  AnalysisWindowLines& operator=(const AnalysisWindowLines&) = delete;

  // Shows the lines the settings ask for, at their settings; none without an active module
  // or with "show_lines" off.
  void sync();
  void remove_all();
  const std::map<std::string, std::shared_ptr<AnalysisWindowLine>>& lines() const { return lines_; }

  plot::Plot& window_plot() override;
  void set_window_time_live(const std::string& key, double value, bool sync_line) override;
  void commit_window_time(const std::string& key, std::optional<double> prev,
                          double final) override;
  void hide_window_lines() override;
  void show_analysis_settings_menu() override;

 private:
  PlotCell* cell_;  // the cell's module host owns its window lines
  std::map<std::string, std::shared_ptr<AnalysisWindowLine>> lines_;
  std::weak_ptr<plot::DrawInPlot> container_;
};

}  // namespace trazzo::plotting
