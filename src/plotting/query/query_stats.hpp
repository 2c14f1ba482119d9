#pragma once
// What a query window reads off the series inside it: for every shown series of the plot, the
// points inside the rectangle, their statistics and the metrics the user's query switches ask
// for; and the text of the "Query Results" readout made from them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/query_settings.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// One series' readout. A metric is absent when its switch is off or the points cannot give it.
struct QueryMetrics {
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  std::size_t count = 0;
  double std = 0.0;
  std::optional<double> delta;
  std::optional<double> window_width_s;
  std::optional<double> frequency_hz;
  std::optional<double> ramp_rate;
  std::optional<double> rms;
  std::optional<double> rise_time_ner233_s;
  std::optional<double> rise_time_ner234_s;
  std::optional<double> recovery_time_s;
  std::optional<double> settling_time_ner233_s;
  std::optional<double> settling_time_ner234_s;
  std::optional<double> damping_ratio;  // percent, positive = decaying
  std::optional<double> damping_freq_hz;
  std::optional<double> dominant_freq_hz;
  std::optional<double> fft_magnitude;
  bool fft_no_dominant = false;
};

// By series label, in the order the series were met; a later series with a label already
// present replaces that record in place.
using QueryResults = std::vector<std::pair<std::string, QueryMetrics>>;

// The record of the points (x, y) of one series; none when they give no finite statistics.
// Failures of single metrics are logged under the ERROR category and leave them out.
std::optional<QueryMetrics> query_metrics(std::span<const double> x, std::span<const double> y,
                                          const analysis::QuerySettings& settings,
                                          const std::string& label);

// Queries every enabled line, scatter and stairs series of `plot` that carries a series record
// over the inclusive bounds. Never throws: a failure drops the series concerned (or, outside
// any series, the whole result), logged under the ERROR category.
QueryResults query_plot(const plot::Plot& plot, double x_min, double x_max, double y_min,
                        double y_max);

// The readout text: per series its label (first 50 characters) and a colon, then its metric
// lines; joined by line feeds, cut after 2000 characters with "..." added.
std::string format_query_results(const QueryResults& results, int decimals,
                                 const analysis::QuerySettings& settings);

}  // namespace trazzo::plotting
