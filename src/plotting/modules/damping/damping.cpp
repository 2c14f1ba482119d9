#include "plotting/modules/damping/damping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "core/logging.hpp"

namespace trazzo::plotting {
namespace {

struct DampingColumn {
  std::string_view key;
  std::string_view header;
};
constexpr std::array<DampingColumn, 5> kDampingColumns{{{"damping_col_freq", "Hz"},
                                                        {"damping_col_ratio", "Damping %"},
                                                        {"damping_col_sigma", "Np/s"},
                                                        {"damping_col_halving", "Halving (s)"},
                                                        {"damping_col_amp", "Amplitude"}}};

std::string damping_cell(std::string_view key, const analysis::DampingMode& mode) {
  if (key == "damping_col_freq") return significant(mode.freq_hz, 3);
  if (key == "damping_col_ratio") return fmt::format("{:.1f}", mode.damping_ratio);
  if (key == "damping_col_sigma") return significant(mode.sigma, 3);
  if (key == "damping_col_halving")
    return std::isfinite(mode.halving_time_s) ? significant(mode.halving_time_s, 3)
                                              : std::string("inf");
  return significant(mode.amplitude, 3);
}

}  // namespace

const analysis::DampingResult* damping_results(const AnalysisOutput& output) {
  return std::any_cast<analysis::DampingResult>(&output.results);
}

AnalysisOutput compute_damping(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out;
  const auto& config = snapshot.config;
  const auto status = [&](std::string text) {
    TableRow row{"Status", std::move(text)};
    const auto n = damping_table_labels(config).size();
    for (std::size_t i = 2; i < n; ++i) row.emplace_back();
    out = AnalysisOutput{};
    out.rows = std::make_shared<const TableRows>(TableRows{std::move(row)});
    return out;
  };
  try {
    if (!snapshot.series) return status("No series");
    if (snapshot.series->empty()) return status("No data");
    const auto [lo, hi] = analysis_window(config);
    const auto window = samples_in_window(*snapshot.series, lo, hi);
    if (window.x.size() < 10) return status("Too few points");
    const auto result = analysis::analyze_damping_modes(
        window.y, window.x, setting_real(config, "damping_energy_thresh", 99.0),
        static_cast<int>(setting_whole(config, "damping_mode_limit", 20, 2, 100)),
        setting_real(config, "damping_min_freq", 0.1),
        setting_real(config, "damping_max_freq", 50.0));
    if (!result) return status("No modes found");
    const double strongest = result->modes.front().amplitude;
    const auto listed =
        static_cast<std::size_t>(setting_whole(config, "damping_num_modes", 3, 1, 50));
    analysis::DampingResult kept{result->t0, result->mean, {}};
    for (const auto& mode : result->modes)
      if (mode.amplitude > 0.001 * strongest && kept.modes.size() < listed)
        kept.modes.push_back(mode);
    if (kept.modes.empty()) return status("No modes found");
    TableRows rows;
    for (std::size_t i = 0; i < kept.modes.size(); ++i) {
      TableRow row{mode_name(i)};
      for (const auto& column : kDampingColumns)
        if (setting_flag(config, column.key, true))
          row.push_back(damping_cell(column.key, kept.modes[i]));
      rows.push_back(std::move(row));
    }
    out.results = std::move(kept);
    out.rows = std::make_shared<const TableRows>(std::move(rows));
  } catch (const std::exception& e) {
    core::get_logger("DAMPING_OVERLAY")
        .error(std::string("Error calculating damping modes: ") + e.what());
    return status(first_chars(e.what(), 50));
  }
  return out;
}

std::vector<std::string> damping_table_labels(const AnalysisConfig& config) {
  std::vector<std::string> labels{"Mode"};
  for (const auto& column : kDampingColumns)
    if (setting_flag(config, column.key, true)) labels.emplace_back(column.header);
  return labels;
}

ResultFields damping_result_fields(const AnalysisOutput& output) {
  const auto* result = damping_results(output);
  if (!result) return {};
  std::vector<ResultNumbers> modes;
  for (const auto& mode : result->modes)
    modes.push_back({{"freq_hz", mode.freq_hz},
                     {"damping_ratio", mode.damping_ratio},
                     {"sigma", mode.sigma},
                     {"halving_time_s", mode.halving_time_s},
                     {"amplitude", mode.amplitude},
                     {"phase", mode.phase},
                     {"energy", mode.energy}});
  return {{"t0", result->t0}, {"mean", result->mean}, {"modes", std::move(modes)}};
}

}  // namespace trazzo::plotting
