#include "analysis/query_settings.hpp"

#include <array>

namespace trazzo::analysis {

namespace {

struct Switch {
  std::string_view label;
  bool QuerySettings::*field;
  std::string_view help;
};

constexpr std::array<Switch, 17> kSwitches{{
    {"Min", &QuerySettings::show_min, "Minimum value within the query window."},
    {"Max", &QuerySettings::show_max, "Maximum value within the query window."},
    {"Mean", &QuerySettings::show_mean, "Mean (average) of the values within the query window."},
    {"Std", &QuerySettings::show_std, "Standard deviation of the values within the query window."},
    {"Count", &QuerySettings::show_count, "Number of data points within the query window."},
    {"Delta", &QuerySettings::show_delta, "Peak-to-peak range within the window (max - min)."},
    {"Window Width", &QuerySettings::show_window_width,
     "Time span of the data points within the window in seconds (last x - first x). This is not "
     "the width of the "
     "full window, but the data contained within it."},
    {"Window Frequency", &QuerySettings::show_frequency,
     "Frequency for the window width (1 / span of data points in the window), in Hz. This is not "
     "based off the width "
     "of the full window, but the data contained within it."},
    {"Ramp Rate", &QuerySettings::show_ramp_rate,
     "End-to-end rate of change across the window: (y_last - y_first) / (x_last - x_first), in "
     "units/s."},
    {"RMS", &QuerySettings::show_rms,
     "Root-mean-square of the values within the query window: sqrt(mean(y^2))."},
    {"Rise Time (NER 233)", &QuerySettings::show_rise_time_ner233,
     "Time to rise from 10% to 90% of the maximum change."},
    {"Rise Time (NER 234+)", &QuerySettings::show_rise_time_ner234,
     "Time to rise from 10% to 90% of the sustained change (final minus initial value). Final "
     "value is taken to be "
     "the last data point within the window."},
    {"Recovery Time", &QuerySettings::show_recovery_time,
     "Time to recover to within 95% of the post-disturbance value."},
    {"Settling Time (NER 233)", &QuerySettings::show_settling_time_ner233,
     "Time until the signal stays within a 10% tolerance band of its final value."},
    {"Settling Time (NER 234+)", &QuerySettings::show_settling_time_ner234,
     "Time from the step until the error from the final value stays within 10% of the sustained "
     "change.  Final value "
     "is taken to be the last data point within the window."},
    {"Damping Ratio", &QuerySettings::show_damping_ratio,
     "Damping ratio of the dominant oscillatory mode in the window, estimated by the matrix pencil "
     "method."},
    {"FFT Dominant Frequency", &QuerySettings::show_fft,
     "Run a Hann-windowed FFT on the window and report its dominant frequency."},
}};

}  // namespace

std::vector<std::pair<std::string, bool>> QuerySettings::get_settings_dict() const {
  std::vector<std::pair<std::string, bool>> out;
  out.reserve(kSwitches.size());
  for (const auto& s : kSwitches) out.emplace_back(std::string(s.label), this->*s.field);
  return out;
}

void QuerySettings::set_setting(std::string_view setting_name, bool value) {
  for (const auto& s : kSwitches)
    if (s.label == setting_name) this->*s.field = value;
}

std::string_view query_setting_help(std::string_view setting_name) {
  for (const auto& s : kSwitches)
    if (s.label == setting_name) return s.help;
  return {};
}

QuerySettings& QuerySettings::instance() {
  static QuerySettings settings;
  return settings;
}

}  // namespace trazzo::analysis
