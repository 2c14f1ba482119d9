#pragma once
// The modal "Template Editor" of one plot tab. It edits a working copy of the tab's template
// (name, description, grid, per-cell title, axes and series patterns with their kind,
// secondary axis and transforms) beside a live preview of demo plots, opens and saves template
// files, and changes the tab only through one undoable "Apply Template" command. UI thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plot/plot_item.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

inline constexpr int MAX_ROWS = 5;
inline constexpr int MAX_COLS = 3;

// The editor's form of a cell's transforms: the six factors per pattern, patterns in the order
// of their first record.
using TransformGroups = std::vector<std::pair<std::string, TransformValues>>;
TransformGroups group_transforms_by_pattern(const std::vector<Transformation>& transforms);
// Back to records: per pattern, in the order multiply_y, divide_y, add_y, multiply_x, divide_x,
// add_x, one record for each factor that is not its identity.
std::vector<Transformation> flatten_transform_groups(const TransformGroups& groups);

// The six factor keys as the editor names them ("y_mult", ...); the factor of a key.
double& factor_of(TransformValues& factors, const std::string& key);

class TemplateEditorDialog : public std::enable_shared_from_this<TemplateEditorDialog> {
 public:
  explicit TemplateEditorDialog(std::shared_ptr<TemplateTab> tab);

  // Derives the working copy from the tab and builds the window.
  void open();

  Template& working() { return *template_; }
  std::pair<int, int> selected_cell{0, 0};
  std::shared_ptr<gui::Window> window() const { return dialog_.lock(); }

  // --- the working copy ---
  // Every cell of the grid gets a record; new ones copy the first record's X axis.
  void ensure_subplots();
  SubplotConfig& get_subplot(int row, int col);
  // Writes the shown form (title, axis labels, manual ranges) into the shown cell.
  void flush_subplot_fields();
  void on_rows_change(int rows);
  void on_cols_change(int cols);
  void select_cell(int row, int col);
  // A blank one-cell template.
  void on_new();

  // --- series patterns of the shown cell ---
  // Adds a trimmed pattern; a duplicate is refused with a warning toast. True when added.
  bool add_pattern(const std::string& text);
  void delete_pattern(std::size_t index);
  void set_pattern_kind(const std::string& pattern, SeriesType kind);
  void set_pattern_y2(const std::string& pattern, bool y2);
  void set_pattern_factor(const std::string& pattern, const std::string& key, double value);
  // The cell whose form is shown: the selected one.
  SubplotConfig& current() { return get_subplot(selected_cell.first, selected_cell.second); }

  // --- files and the tab ---
  // Replaces the working copy with a template file; "Failed to open template: ..." on failure.
  void open_template_file(const std::string& path);
  // Writes the working copy to the tab's template file (renamed after the template's name,
  // asking before it replaces another file), or asks for a file when the tab has none. A file
  // that a workspace named is never renamed: the copy goes beside it, and replacing any file
  // is asked first.
  void on_save();
  // Writes the working copy to a chosen file (extension settled).
  void save_as(const std::string& chosen);
  // One "Apply Template" step on the tab; the window closes. False (window kept) on failure.
  bool on_apply();
  void on_cancel();

 private:
  void build_dialog();
  void build_header(gui::Item& parent);
  void build_grid_section(gui::Item& parent);
  void rebuild_live_preview();
  void refresh_preview_plot(int row, int col);
  // The demo curves of the preview plot of cell (`row`, `col`): one per series pattern, one
  // line for a cell without any.
  void populate_preview(plot::Plot& plot, const SubplotConfig& cell, int row, int col);
  void update_preview_selection();
  void rebuild_subplot_detail();
  void build_axis_fields(gui::Item& parent, AxisConfig& axis, const std::string& prefix,
                         const char* caption, bool with_label, bool every_cell);
  void build_series_section(gui::Item& parent);
  void refresh_series();
  void sync_y2_section();
  void do_save(const std::string& path, bool show_file_name);
  void open_dialog_for(bool save);
  void refresh_after_replace();

  std::weak_ptr<TemplateTab> tab_;
  std::shared_ptr<Template> template_;
  std::weak_ptr<gui::Window> dialog_;
  std::weak_ptr<gui::VerticalLayout> detail_;
  std::weak_ptr<gui::VerticalLayout> preview_container_;
  std::vector<std::pair<std::pair<int, int>, std::weak_ptr<plot::Plot>>> preview_plots_;
  std::weak_ptr<gui::VerticalLayout> y2_section_;
  std::weak_ptr<gui::VerticalLayout> series_container_;
  std::vector<std::string> expanded_;
  std::weak_ptr<gui::InputText> name_input_;
  std::weak_ptr<gui::InputText> desc_input_;
  std::weak_ptr<gui::Text> rows_text_;
  std::weak_ptr<gui::Text> cols_text_;
  // The shown form's inputs by key ("title", "y_label", "y_manual", "y_min", ...).
  std::vector<std::pair<std::string, std::weak_ptr<gui::Item>>> form_;
  std::shared_ptr<gui::Theme> highlight_theme_;
};

// Opens the editor for a tab and returns it; the editor lives as long as its window.
std::shared_ptr<TemplateEditorDialog> show_template_editor(const std::shared_ptr<TemplateTab>& tab);

}  // namespace trazzo::templates
