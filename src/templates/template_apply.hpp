#pragma once
// Templates and plot tabs: applying a template to a tab (grid, titles, axes and the shape of
// the series already drawn), capturing a tab as a template and reconciling that capture with
// the template loaded on the tab, the tab's template bookkeeping, and where the columns of
// dropped files go under a template. UI thread, except the pure functions.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "templates/pattern.hpp"
#include "templates/template.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

// The template UI's log category.
const core::Logger& template_logger();

// --- bookkeeping ---

inline constexpr std::size_t max_shown_name = 32;

// The control's text: the name (cut to 31 characters and "..." past 32), or "New"; " *" while
// the tab is modified.
std::string template_display_text(const TemplateState& state);
// Recomputes the shown text and tells the control.
void update_template_display(TemplateTab& tab);
// Marks the tab's template modified, in its record when it has one.
void mark_template_dirty(TemplateTab& tab);
// Points the tab at a template file (or at none) that the user saved or picked, with the
// modified mark cleared.
void set_template_file(TemplateTab& tab, std::optional<std::string> name,
                       std::optional<std::string> path);

// --- matching plotted series to a template ---

// A series pattern of a template cell, read once: it matches a key it equals, or that it
// matches as a case-sensitive shell-style wildcard.
class SeriesPattern {
 public:
  explicit SeriesPattern(const std::string& pattern);
  bool matches(const std::string& key) const;

 private:
  std::string text_;
  WildcardPattern wildcard_;
};
// The first entry of `tmpl` that describes cell `index` of a tab laid out by the template.
const SubplotConfig* template_cell(const Template& tmpl, int index);

// How a template wants a column drawn on a cell; a line on Y1 with identity factors where the
// template says nothing.
struct SeriesShape {
  SeriesType kind = SeriesType::Line;
  bool y2 = false;
  TransformValues factors;
  std::optional<std::string> colour;  // "#rrggbb"; none: the palette's
};
// The Y2, scatter, stairs and transformation patterns of one template cell, each read once, so
// that the shapes of many columns cost a long pattern's length once. Without a cell (null) every
// column keeps the default shape.
class SeriesShapeRules {
 public:
  explicit SeriesShapeRules(const SubplotConfig* entry);
  SeriesShape shape(const std::string& key) const;

 private:
  std::vector<std::pair<SeriesPattern, std::string>> colours_;
  struct Factor {
    SeriesPattern pattern;
    double TransformValues::*field;
    double value;
  };
  std::vector<SeriesPattern> y2_, scatter_, stairs_;
  std::vector<Factor> factors_;  // in the template's order: a later one wins
};
// The rules of every cell of a template, each cell's read at its first column.
class TemplateShapes {
 public:
  explicit TemplateShapes(std::shared_ptr<const Template> tmpl);
  SeriesShape shape(int cell, const std::string& key);

 private:
  std::shared_ptr<const Template> tmpl_;
  std::map<int, SeriesShapeRules> cells_;
};

// For each entry of the template in order, the file columns its series patterns select
// (exact name, wildcard, or substring), each (cell, column) once.
std::vector<std::pair<int, std::string>> template_column_targets(
    const Template& tmpl, const std::vector<std::string>& file_columns);

// The template's series names that select no column of `file_columns`, counted per cell (a
// name listed twice in a cell counts twice, and matches once).
std::size_t template_unmatched_names(const Template& tmpl,
                                     const std::vector<std::string>& file_columns);

// --- applying ---

// Brings every drawn series of every cell into line with the tab's current template: axis,
// factors, then kind, each only where it differs. A failing series is logged and skipped.
void apply_series_patterns(TemplateTab& tab);
// Grid size, current template, series shapes, then per described cell its title and axes.
// A cell whose axes cannot be set is logged and skipped.
void apply_template_to_plot(TemplateTab& tab, std::shared_ptr<Template> tmpl);
// After series were dropped on a cell: the template cell's fixed axis ends go back on, each
// end on its own, X only when `y_only` is false, ends the user locked left alone (Y2 never).
// Nothing happens without a template cell (`entry` null).
void reapply_template_axis_values(plot::Plot& cell, const SubplotConfig* entry, bool y_only);
// Reads a template file and records it as recent. A file that cannot be read shows the error
// toast "Failed to load template: <file> — <error>" and throws.
std::shared_ptr<Template> read_template_file(const std::string& path);
// Loads a template file (recorded as recent) and applies it. A file that cannot be loaded
// shows the error toast "Failed to load template: <file> — <error>" and throws; the tab is
// untouched then.
void load_template_from_file(TemplateTab& tab, const std::string& path);

// --- capturing ---

// The tab's shown cells as a template, with literal series names.
Template create_template_from_plot(TemplateTab& tab, const std::string& name,
                                   const std::string& description);
// The capture reconciled with the tab's current template, so its wildcard patterns survive
// where the plot still agrees with them. Name and description default to the current
// template's (else "New Template" and "").
Template derive_template_from_plot(TemplateTab& tab, std::optional<std::string> name = std::nullopt,
                                   std::optional<std::string> description = std::nullopt);

// Case-insensitive whole-name wildcard match, "/" as "\" (the reconciliation's rule).
std::vector<std::string> merge_membership(const std::vector<std::string>& orig_patterns,
                                          const std::vector<std::string>& plot_names,
                                          const std::vector<std::string>& plot_series);
std::vector<Transformation> merge_transformations(
    const std::vector<Transformation>& orig_transforms,
    const std::vector<Transformation>& plot_transforms,
    const std::vector<std::string>& plot_series);

// --- saving and dropping ---

// A save dialog's path with its extension settled: ".yaml" added when there is none and put
// in place of any extension other than ".yaml" or ".yml" (any case).
std::string settle_template_path(const std::string& path);
inline constexpr std::size_t max_template_name = 64;
// Captures the tab and writes it to `path` (extension settled). A stem over 64 characters is
// refused with a warning toast. Failures are logged "Error saving template: ..."; no toast.
void save_tab_as_template(TemplateTab& tab, const std::string& path);

// Sidebar files dropped on the template control: refused with "Load a template on this plot
// first" while the tab has neither a template name nor any series. True when they went on.
bool apply_template_to_dropped_files(TemplateTab& tab, const std::shared_ptr<gui::Item>& dragged);

}  // namespace trazzo::templates
