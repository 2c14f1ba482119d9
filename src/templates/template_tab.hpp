#pragma once
// A plot tab as the template code sees it. Plot tabs live in a folder beside this one, so the
// shell lends each tab through this interface: its grid, its cells (title and axes are plain
// plot items), the series on each cell and the engine operations that reshape them. The tab's
// template bookkeeping lives here too, one object per tab for the tab's whole life.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/bus.hpp"
#include "document/document.hpp"
#include "gui/item.hpp"
#include "plot/plot_item.hpp"
#include "templates/template.hpp"

namespace trazzo::templates {

// How a series is drawn and its transform factors, as its record holds them.
using document::SeriesType;
using document::TransformValues;

// One series of a cell, in slot order. `key` is the rename-proof name (series_key).
struct PlottedSeries {
  std::string key;
  SeriesType kind = SeriesType::Line;
  bool y2 = false;
  TransformValues factors;
  std::optional<std::string> colour;  // "#rrggbb"; none: the palette's
};

// The name of a plotted series that survives renames: the column it came from, else the text
// of its label after the first " - ", else the whole label.
std::string series_key(const std::string& column_orig, const std::string& label);

// The template bookkeeping of one tab.
struct TemplateState {
  std::optional<std::string> current_template_name;
  std::optional<std::string> current_template_path;
  bool is_dirty = false;
  // The path came from a workspace file, not from the user: Save asks before it replaces
  // that file and never renames it. A file the user saves or picks clears the mark.
  bool path_from_workspace = false;
  // What the tab's "Template:" control shows; written by update_template_display.
  std::string shown_text = "New";
};

class TemplateTab {
 public:
  virtual ~TemplateTab() = default;

  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // The one grid operation: a count left out stays.
  virtual void change_subplot_count(std::optional<int> rows, std::optional<int> cols) = 0;

  // All cells of the tab, shown or not; cell i of a grid with r rows sits at row i mod r,
  // column i div r.
  virtual int cell_count() const = 0;
  // A cell as a plot: its label is the title, its axes X1, Y1 and Y2. Read it; its title and
  // axis labels change only through the two edits below.
  virtual plot::Plot& cell(int index) = 0;
  virtual void set_cell_title(int index, std::string title) = 0;
  // The label of the X1, Y1 or Y2 axis.
  virtual void set_cell_axis_label(int index, plot::AxisSlot axis, std::string text) = 0;
  virtual std::vector<PlottedSeries> series(int cell) const = 0;
  // Engine operations on the series in `slot` of a cell; none records an undo step. A kind
  // change rebuilds the series in the same slot.
  virtual void set_series_y2(int cell, std::size_t slot, bool y2) = 0;
  virtual void set_series_factors(int cell, std::size_t slot, const TransformValues& factors) = 0;
  virtual void set_series_kind(int cell, std::size_t slot, SeriesType kind) = 0;
  virtual void set_series_colour(int cell, std::size_t slot,
                                 const std::optional<std::string>& colour) = 0;
  // After series of a cell changed: raster, annotations and analysis follow.
  virtual void content_changed(int cell) = 0;
  virtual void wake() = 0;

  // Sidebar file rows dragged onto the tab's template control: spread over the tab as one
  // batch and one undo step, then the sidebar selection is cleared.
  virtual void drop_sidebar_files(const std::shared_ptr<gui::Item>& dragged) = 0;

  // The tab record whose undo history records template commands; none once the tab is gone.
  virtual commands::TabUid history_tab() const = 0;

  // The tab's template in use, its name, path and modified mark are its record's in the live
  // document; these two show that record (template_binding.hpp) and are written only there.
  TemplateState state;
  // The template last applied to the tab, or none.
  std::shared_ptr<Template> current_template;

  // The tab's record in the live document; none for a tab outside it (tests), which keeps its
  // template on itself.
  struct Record {
    document::Model* model;
    document::Id uid;
  };
  virtual std::optional<Record> record() const { return std::nullopt; }
  // Refreshes the template control's text (update_template_display): set by the control.
  std::function<void()> on_display_changed;
};

// Index of the cell at (row, col) of a grid with `rows` rows.
inline int cell_index(int row, int col, int rows) { return col * rows + row; }

}  // namespace trazzo::templates
