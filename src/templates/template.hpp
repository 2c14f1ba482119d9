#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trazzo::templates {

// One axis of a plot cell.
struct AxisConfig {
  std::string label;
  std::optional<double> min;
  std::optional<double> max;
  bool auto_ = true;  // `auto` in files
  bool lock_min = false;
  bool lock_max = false;
};

// Sets one of a series' six transform factors ("multiply_x", "divide_x", "add_x",
// "multiply_y", "divide_y", "add_y") for the series matching `series_pattern`.
struct Transformation {
  std::string series_pattern;
  std::string operation;
  double value;
};

// The colour ("#rrggbb") of the series matching `series_pattern`.
struct SeriesColour {
  std::string series_pattern;
  std::string color;
};

// One plot cell of a tab.
struct SubplotConfig {
  std::pair<int, int> position;  // (row, column), zero-based
  std::string title;
  std::vector<std::string> series_names;
  AxisConfig x_axis;
  AxisConfig y_axis;
  std::vector<Transformation> transformations;
  std::vector<std::string> scatter_series;
  std::vector<std::string> stairs_series;
  std::vector<std::string> y2_series;
  AxisConfig y_axis2;
  std::vector<SeriesColour> series_colors;
};

struct GridConfig {
  int rows = 1;
  int cols = 1;
};

// How a plot tab is laid out and how series dropped into it are shown.
struct Template {
  explicit Template(std::string name);

  std::string name;
  std::string description;
  std::string version = "1.0";
  std::string created;
  std::string modified;
  GridConfig grid;
  std::vector<SubplotConfig> subplots;
};

// The local wall-clock time as "YYYY-MM-DDTHH:MM:SS.ffffff" (the fraction left out
// when it is zero): the stamp of `created` and `modified`.
std::string local_timestamp();

}  // namespace trazzo::templates
