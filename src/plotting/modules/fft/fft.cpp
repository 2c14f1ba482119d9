#include "plotting/modules/fft/fft.hpp"

#include <algorithm>
#include <exception>

#include "core/logging.hpp"

namespace trazzo::plotting {

const analysis::FftSpectrum* fft_results(const AnalysisOutput& output) {
  return std::any_cast<analysis::FftSpectrum>(&output.results);
}

AnalysisOutput compute_fft(const AnalysisSnapshot& snapshot) {
  AnalysisOutput out;
  const auto status = [&](std::string text) {
    out.rows = std::make_shared<const TableRows>(TableRows{{"Status", std::move(text), ""}});
    return out;
  };
  try {
    if (!snapshot.series) return status("No series");
    if (snapshot.series->empty()) return status("No data");
    const auto [lo, hi] = analysis_window(snapshot.config);
    const auto window = samples_in_window(*snapshot.series, lo, hi);
    if (window.x.size() < 4) return status("Too few points");
    const int max_peaks = static_cast<int>(setting_whole(snapshot.config, "num_modes", 6, 1, 20));
    auto spectrum = analysis::compute_fft_spectrum(window.x, window.y, max_peaks);
    if (!spectrum) return status("No spectrum");
    out.results = *spectrum;
    if (spectrum->peaks.empty()) return status("No modes found");
    TableRows rows;
    for (std::size_t i = 0; i < spectrum->peaks.size(); ++i) {
      const auto& peak = spectrum->peaks[i];
      rows.push_back({mode_name(i), significant(peak.freq_hz, 3), significant(peak.amplitude, 3)});
    }
    out.rows = std::make_shared<const TableRows>(std::move(rows));
  } catch (const std::exception& e) {
    core::get_logger("FFT_OVERLAY").error(std::string("Error calculating FFT modes: ") + e.what());
    out = AnalysisOutput{};
    out.rows =
        std::make_shared<const TableRows>(TableRows{{"Error", first_chars(e.what(), 50), ""}});
  }
  return out;
}

std::vector<std::string> fft_table_labels(const AnalysisConfig&) {
  return {"Mode", "Hz", "Amplitude"};
}

ResultFields fft_result_fields(const AnalysisOutput& output) {
  const auto* spectrum = fft_results(output);
  if (!spectrum) return {};
  std::vector<ResultNumbers> peaks;
  for (const auto& peak : spectrum->peaks)
    peaks.push_back({{"freq_hz", peak.freq_hz}, {"amplitude", peak.amplitude}});
  return {{"peaks", std::move(peaks)}};
}

}  // namespace trazzo::plotting
