#include "templates/template_apply.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"
#include "gui/toasts.hpp"
#include "templates/pattern.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void add_once(std::vector<std::string>& list, const std::string& value) {
  if (!contains(list, value)) list.push_back(value);
}

std::vector<SeriesPattern> read_patterns(const std::vector<std::string>& patterns) {
  return {patterns.begin(), patterns.end()};
}

bool matches_any(const std::vector<SeriesPattern>& patterns, const std::string& key) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const auto& p) { return p.matches(key); });
}

// The keys of `plot_series` that a pattern covers under the reconciliation's rule.
std::vector<std::string> covered(const std::string& pattern,
                                 const std::vector<std::string>& plot_series) {
  const WildcardPattern compiled(pattern);
  std::vector<std::string> keys;
  for (const auto& key : plot_series)
    if (compiled.matches(key)) keys.push_back(key);
  return keys;
}

// The six factors as (operation, value, identity), in the order captures list them.
struct FactorSlot {
  const char* operation;
  double TransformValues::*field;
  double identity;
};
constexpr FactorSlot factor_slots[] = {
    {"multiply_x", &TransformValues::x_mult, 1.0}, {"divide_x", &TransformValues::x_div, 1.0},
    {"add_x", &TransformValues::x_add, 0.0},       {"multiply_y", &TransformValues::y_mult, 1.0},
    {"divide_y", &TransformValues::y_div, 1.0},    {"add_y", &TransformValues::y_add, 0.0},
};

// Moves one end of an axis; an end that would pass the other keeps the axis's span.
void move_axis_end(plot::AxisState& axis, bool is_min, double value) {
  const double span = axis.max() - axis.min();
  if (is_min)
    axis.set_range(value, value < axis.max() ? axis.max() : value + span);
  else
    axis.set_range(value > axis.min() ? axis.min() : value - span, value);
}

void set_axis_end(plot::AxisState& axis, bool is_min, const std::optional<double>& value,
                  bool lock) {
  if (value) move_axis_end(axis, is_min, *value);
  (is_min ? axis.lock_min : axis.lock_max) = lock;
}

// A template's end goes back on unless the user locked that end.
void reapply_axis_ends(plot::AxisState& axis, const AxisConfig& config) {
  if (config.min && !axis.lock_min) move_axis_end(axis, true, *config.min);
  if (config.max && !axis.lock_max) move_axis_end(axis, false, *config.max);
}

void configure_axes(TemplateTab& tab, int index, const SubplotConfig& entry, int grid_rows) {
  plot::Plot& cell = tab.cell(index);
  auto& x = cell.axis(plot::AxisSlot::X1);
  set_axis_end(x, true, entry.x_axis.min, entry.x_axis.lock_min);
  set_axis_end(x, false, entry.x_axis.max, entry.x_axis.lock_max);
  // Only the bottom row carries an X label.
  if (!entry.x_axis.label.empty() && entry.position.first == grid_rows - 1)
    tab.set_cell_axis_label(index, plot::AxisSlot::X1, entry.x_axis.label);
  auto& y = cell.axis(plot::AxisSlot::Y1);
  set_axis_end(y, true, entry.y_axis.min, entry.y_axis.lock_min);
  set_axis_end(y, false, entry.y_axis.max, entry.y_axis.lock_max);
  tab.set_cell_axis_label(index, plot::AxisSlot::Y1, entry.y_axis.label);
  auto& y2 = cell.axis(plot::AxisSlot::Y2);
  set_axis_end(y2, true, entry.y_axis2.min, entry.y_axis2.lock_min);
  set_axis_end(y2, false, entry.y_axis2.max, entry.y_axis2.lock_max);
  tab.set_cell_axis_label(index, plot::AxisSlot::Y2, entry.y_axis2.label);
}

AxisConfig capture_axis(const plot::AxisState& axis) {
  AxisConfig config;
  config.lock_min = axis.lock_min;
  config.lock_max = axis.lock_max;
  config.auto_ = !axis.lock_min && !axis.lock_max;
  if (axis.lock_min) config.min = axis.min();
  if (axis.lock_max) config.max = axis.max();
  return config;
}

SubplotConfig capture_cell(TemplateTab& tab, int index, int rows) {
  SubplotConfig config;
  config.position = {index % rows, index / rows};
  for (const auto& series : tab.series(index)) {
    if (series.key.empty()) continue;
    add_once(config.series_names, series.key);
    if (series.kind == SeriesType::Scatter) add_once(config.scatter_series, series.key);
    if (series.kind == SeriesType::Stairs) add_once(config.stairs_series, series.key);
    if (series.y2) add_once(config.y2_series, series.key);
    if (series.colour) config.series_colors.push_back({series.key, *series.colour});
    for (const auto& slot : factor_slots) {
      const double value = series.factors.*slot.field;
      if (value != slot.identity)
        config.transformations.push_back({series.key, slot.operation, value});
    }
  }
  plot::Plot& cell = tab.cell(index);
  config.title = core::trim(cell.label()).empty() ? std::string() : cell.label();
  config.x_axis = capture_axis(cell.axis(plot::AxisSlot::X1));
  config.x_axis.label = cell.axis(plot::AxisSlot::X1).label;
  config.y_axis = capture_axis(cell.axis(plot::AxisSlot::Y1));
  const std::string& y_label = cell.axis(plot::AxisSlot::Y1).label;
  config.y_axis.label = core::trim(y_label).empty() ? std::string() : y_label;
  config.y_axis2 = capture_axis(cell.axis(plot::AxisSlot::Y2));
  config.y_axis2.label = cell.axis(plot::AxisSlot::Y2).label;
  return config;
}

SubplotConfig fallback_cell() {
  SubplotConfig config;
  config.position = {0, 0};
  config.title = "Plot 0,0";
  config.x_axis.label = "Time (s)";
  config.y_axis.label = "Value";
  return config;
}

}  // namespace

std::string series_key(const std::string& column_orig, const std::string& label) {
  if (!column_orig.empty()) return column_orig;
  const auto dash = label.find(" - ");
  return dash == std::string::npos ? label : label.substr(dash + 3);
}

const core::Logger& template_logger() {
  static const core::Logger logger = core::get_logger("TEMPLATE");
  return logger;
}

// --- bookkeeping ---

std::string template_display_text(const TemplateState& state) {
  std::string text = "New";
  if (state.current_template_name && !state.current_template_name->empty()) {
    const auto chars = core::decode_utf8(*state.current_template_name);
    text = *state.current_template_name;
    if (chars.size() > max_shown_name) {
      text.clear();
      for (std::size_t i = 0; i < max_shown_name - 1; ++i) core::append_utf8(text, chars[i]);
      text += "...";
    }
  }
  if (state.is_dirty) text += " *";
  return text;
}

void update_template_display(TemplateTab& tab) {
  tab.state.shown_text = template_display_text(tab.state);
  if (tab.on_display_changed) tab.on_display_changed();
}

void mark_template_dirty(TemplateTab& tab) { write_template_modified(tab, true); }

void set_template_file(TemplateTab& tab, std::optional<std::string> name,
                       std::optional<std::string> path) {
  TemplateState state;
  state.current_template_name = std::move(name);
  state.current_template_path = std::move(path);
  write_template(tab, tab.current_template, state);
}

// --- matching ---

SeriesPattern::SeriesPattern(const std::string& pattern)
    : text_(pattern), wildcard_(pattern, WildcardPattern::Letters::as_is) {}

bool SeriesPattern::matches(const std::string& key) const {
  return text_ == key || wildcard_.matches(key);
}

const SubplotConfig* template_cell(const Template& tmpl, int index) {
  for (const auto& entry : tmpl.subplots)
    if (cell_index(entry.position.first, entry.position.second, tmpl.grid.rows) == index)
      return &entry;
  return nullptr;
}

SeriesShapeRules::SeriesShapeRules(const SubplotConfig* entry) {
  if (!entry) return;
  y2_ = read_patterns(entry->y2_series);
  scatter_ = read_patterns(entry->scatter_series);
  stairs_ = read_patterns(entry->stairs_series);
  for (const auto& c : entry->series_colors)
    colours_.push_back({SeriesPattern(c.series_pattern), c.color});
  for (const auto& t : entry->transformations)
    for (const auto& slot : factor_slots)
      if (t.operation == slot.operation)
        factors_.push_back({SeriesPattern(t.series_pattern), slot.field, t.value});
}

SeriesShape SeriesShapeRules::shape(const std::string& key) const {
  SeriesShape shape;
  shape.y2 = matches_any(y2_, key);
  if (matches_any(scatter_, key))
    shape.kind = SeriesType::Scatter;
  else if (matches_any(stairs_, key))
    shape.kind = SeriesType::Stairs;
  for (const auto& factor : factors_)
    if (factor.pattern.matches(key)) shape.factors.*factor.field = factor.value;
  for (const auto& [pattern, colour] : colours_)
    if (pattern.matches(key)) shape.colour = colour;
  return shape;
}

TemplateShapes::TemplateShapes(std::shared_ptr<const Template> tmpl) : tmpl_(std::move(tmpl)) {}

SeriesShape TemplateShapes::shape(int cell, const std::string& key) {
  auto found = cells_.find(cell);
  if (found == cells_.end())
    found =
        cells_.emplace(cell, SeriesShapeRules(tmpl_ ? template_cell(*tmpl_, cell) : nullptr)).first;
  return found->second.shape(key);
}

std::vector<std::pair<int, std::string>> template_column_targets(
    const Template& tmpl, const std::vector<std::string>& file_columns) {
  std::vector<std::pair<int, std::string>> targets;
  std::set<std::pair<int, std::string>> seen;
  for (const auto& entry : tmpl.subplots) {
    const int index = cell_index(entry.position.first, entry.position.second, tmpl.grid.rows);
    for (const auto& [pattern, columns] :
         match_series_to_template(file_columns, entry.series_names)) {
      for (const auto& column : columns)
        if (seen.emplace(index, column).second) targets.emplace_back(index, column);
    }
  }
  return targets;
}

std::size_t template_unmatched_names(const Template& tmpl,
                                     const std::vector<std::string>& file_columns) {
  std::size_t unmatched = 0;
  for (const auto& entry : tmpl.subplots)
    unmatched += entry.series_names.size() -
                 match_series_to_template(file_columns, entry.series_names).size();
  return unmatched;
}

// --- applying ---

void apply_series_patterns(TemplateTab& tab) {
  const Template* tmpl = tab.current_template.get();
  for (int index = 0; index < tab.cell_count(); ++index) {
    const SeriesShapeRules rules(tmpl ? template_cell(*tmpl, index) : nullptr);
    const auto series = tab.series(index);
    for (std::size_t slot = 0; slot < series.size(); ++slot) {
      const PlottedSeries& current = series[slot];
      if (current.key.empty()) continue;
      try {
        const SeriesShape wanted = rules.shape(current.key);
        if (wanted.y2 != current.y2) tab.set_series_y2(index, slot, wanted.y2);
        if (wanted.factors != current.factors) tab.set_series_factors(index, slot, wanted.factors);
        if (wanted.colour != current.colour) tab.set_series_colour(index, slot, wanted.colour);
        if (wanted.kind != current.kind) tab.set_series_kind(index, slot, wanted.kind);
      } catch (const std::exception& e) {
        template_logger().warning("Could not apply template patterns to '{}': {}", current.key,
                                  e.what());
      }
    }
    tab.content_changed(index);
  }
  tab.wake();
}

void apply_template_to_plot(TemplateTab& tab, std::shared_ptr<Template> tmpl) {
  if (tmpl->grid.rows != tab.rows()) tab.change_subplot_count(tmpl->grid.rows, std::nullopt);
  if (tmpl->grid.cols != tab.cols()) tab.change_subplot_count(std::nullopt, tmpl->grid.cols);
  write_template(tab, tmpl, tab.state);
  apply_series_patterns(tab);
  for (const auto& entry : tmpl->subplots) {
    const int index = cell_index(entry.position.first, entry.position.second, tmpl->grid.rows);
    // Entries outside the grid's bounds name no cell.
    if (entry.position.first < 0 || entry.position.second < 0 ||
        entry.position.first >= tmpl->grid.rows || index >= tab.cell_count())
      continue;
    tab.set_cell_title(index, entry.title);
    try {
      configure_axes(tab, index, entry, tmpl->grid.rows);
    } catch (const std::exception& e) {
      template_logger().warning("Could not configure axes for subplot {}: {}", index, e.what());
    }
  }
  tab.wake();
}

void reapply_template_axis_values(plot::Plot& cell, const SubplotConfig* entry, bool y_only) {
  if (!entry) return;
  try {
    if (!y_only) reapply_axis_ends(cell.axis(plot::AxisSlot::X1), entry->x_axis);
    reapply_axis_ends(cell.axis(plot::AxisSlot::Y1), entry->y_axis);
    core::debug_logger().debug("Re-applied template axis values for subplot ({}, {})",
                               entry->position.first, entry->position.second);
  } catch (const std::exception& e) {
    core::error_logger().error("Error re-applying template axis values: {}", e.what());
  }
}

std::shared_ptr<Template> read_template_file(const std::string& path) {
  try {
    return std::make_shared<Template>(template_manager().load_template(path));
  } catch (const std::exception& e) {
    gui::show_error_notification(
        "Failed to load template: " + core::path_from_utf8(path).filename().string() + " \u2014 " +
        e.what());
    throw;
  }
}

void load_template_from_file(TemplateTab& tab, const std::string& path) {
  apply_template_to_plot(tab, read_template_file(path));
}

// --- capturing ---

Template create_template_from_plot(TemplateTab& tab, const std::string& name,
                                   const std::string& description) {
  Template tmpl(name);
  tmpl.description = description;
  tmpl.grid = {tab.rows(), tab.cols()};
  const int rows = std::max(tab.rows(), 1);
  const int shown = std::min(tab.rows() * tab.cols(), tab.cell_count());
  try {
    for (int index = 0; index < shown; ++index)
      tmpl.subplots.push_back(capture_cell(tab, index, rows));
  } catch (const std::exception& e) {
    template_logger().error("Error extracting plot configuration: {}", e.what());
    tmpl.subplots = {fallback_cell()};
  }
  return tmpl;
}

Template derive_template_from_plot(TemplateTab& tab, std::optional<std::string> name,
                                   std::optional<std::string> description) {
  const std::shared_ptr<Template> loaded = tab.current_template;
  if (!name) name = loaded ? loaded->name : "New Template";
  if (!description) description = loaded ? loaded->description : "";
  Template capture = create_template_from_plot(tab, *name, *description);
  if (!loaded) return capture;
  std::map<std::pair<int, int>, const SubplotConfig*> by_position;
  for (const auto& entry : loaded->subplots) by_position[entry.position] = &entry;
  for (auto& cell : capture.subplots) {
    const auto found = by_position.find(cell.position);
    if (found == by_position.end()) continue;
    const SubplotConfig& orig = *found->second;
    const std::vector<std::string> plotted = cell.series_names;
    const std::vector<WildcardPattern> patterns(orig.series_names.begin(), orig.series_names.end());
    cell.series_names = orig.series_names;
    cell.transformations =
        merge_transformations(orig.transformations, cell.transformations, plotted);
    for (const auto& key : plotted) {
      const bool explained = std::any_of(patterns.begin(), patterns.end(),
                                         [&](const auto& p) { return p.matches(key); });
      if (!explained) cell.series_names.push_back(key);
    }
    cell.scatter_series = merge_membership(orig.scatter_series, cell.scatter_series, plotted);
    cell.stairs_series = merge_membership(orig.stairs_series, cell.stairs_series, plotted);
    cell.y2_series = merge_membership(orig.y2_series, cell.y2_series, plotted);
    // The template's colours of series not plotted stay, after those the plot shows.
    for (const auto& colour : orig.series_colors)
      if (covered(colour.series_pattern, plotted).empty()) cell.series_colors.push_back(colour);
  }
  return capture;
}

std::vector<std::string> merge_membership(const std::vector<std::string>& orig_patterns,
                                          const std::vector<std::string>& plot_names,
                                          const std::vector<std::string>& plot_series) {
  std::vector<std::string> result;
  std::set<std::string> explained;
  for (const auto& pattern : orig_patterns) {
    const auto keys = covered(pattern, plot_series);
    const bool plot_disagrees = std::any_of(
        keys.begin(), keys.end(), [&](const auto& key) { return !contains(plot_names, key); });
    if (plot_disagrees) continue;
    result.push_back(pattern);
    explained.insert(keys.begin(), keys.end());
  }
  for (const auto& key : plot_names)
    if (!explained.contains(key)) add_once(result, key);
  return result;
}

std::vector<Transformation> merge_transformations(
    const std::vector<Transformation>& orig_transforms,
    const std::vector<Transformation>& plot_transforms,
    const std::vector<std::string>& plot_series) {
  std::map<std::pair<std::string, std::string>, double> plotted;
  for (const auto& t : plot_transforms) plotted[{t.series_pattern, t.operation}] = t.value;
  std::vector<Transformation> result;
  std::set<std::pair<std::string, std::string>> explained;
  for (const auto& t : orig_transforms) {
    const auto keys = covered(t.series_pattern, plot_series);
    const bool plot_disagrees = std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
      const auto found = plotted.find({key, t.operation});
      return found == plotted.end() || found->second != t.value;
    });
    if (plot_disagrees) continue;
    result.push_back(t);
    for (const auto& key : keys) explained.insert({key, t.operation});
  }
  for (const auto& t : plot_transforms)
    if (!explained.contains({t.series_pattern, t.operation})) result.push_back(t);
  return result;
}

// --- saving and dropping ---

std::string settle_template_path(const std::string& path) {
  fs::path settled = core::path_from_utf8(path);
  const std::string extension = core::to_lower(settled.extension().string());
  if (extension != ".yaml" && extension != ".yml") settled.replace_extension(".yaml");
  return settled.string();
}

void save_tab_as_template(TemplateTab& tab, const std::string& chosen) {
  try {
    const std::string path = settle_template_path(chosen);
    const std::string name = core::path_from_utf8(path).stem().string();
    if (core::decode_utf8(name).size() > max_template_name) {
      gui::show_warning_notification("Template name is too long (max 64 characters)");
      return;
    }
    Template tmpl = derive_template_from_plot(tab, name, std::string());
    template_manager().save_template(tmpl, path);
    set_template_file(tab, name, path);
    template_logger().info("Template saved: {}", core::path_from_utf8(path).filename().string());
  } catch (const std::exception& e) {
    template_logger().error("Error saving template: {}", e.what());
  }
}

bool apply_template_to_dropped_files(TemplateTab& tab, const std::shared_ptr<gui::Item>& dragged) {
  const auto& name = tab.state.current_template_name;
  bool proceed = name && !name->empty();
  for (int index = 0; !proceed && index < tab.cell_count(); ++index)
    proceed = !tab.series(index).empty();
  if (!proceed) {
    gui::show_warning_notification("Load a template on this plot first");
    return false;
  }
  tab.drop_sidebar_files(dragged);
  return true;
}

}  // namespace trazzo::templates
